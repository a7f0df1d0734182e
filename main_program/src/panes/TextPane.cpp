#include "TextPane.h"

#include "app/commands.h"

#include "qzarchive/VarData.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

namespace {
const QString kNoText = QStringLiteral("No text");
}

CInfoRichEdit::CInfoRichEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("idc_1234"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFont(QApplication::font().family(), 8));
    setPlainText(kNoText);
}

QMenu* CInfoRichEdit::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, &QPlainTextEdit::copy);
    copy->setData(int(ID_EDIT_COPY));
    copy->setEnabled(textCursor().hasSelection());
    return menu;
}

void CInfoRichEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

bool CInfoRichEdit::OnUpdateCommand(int id, CCommandState& state)
{
    if (id != ID_EDIT_COPY)
        return false;
    state.enabled = textCursor().hasSelection();
    return true;
}

void CInfoRichEdit::OnCommand(int id)
{
    if (id == ID_EDIT_COPY)
        copy();
}

CTextPane::CTextPane(CViewEventBus* bus, QWidget* parent)
    : CInfoPane(bus, parent)
    , m_edit(new CInfoRichEdit(this))
{
    setObjectName(QStringLiteral("idc_1305"));
    setWindowTitle(QStringLiteral("Text"));
}

void CTextPane::resizeEvent(QResizeEvent* event)
{
    CInfoPane::resizeEvent(event);
    m_edit->setGeometry(rect());
}

void CTextPane::Refresh()
{
    if (SelectionCount() == 1) {
        for (const auto& value : Details()->itemData) {
            if (value->GetType() != QZ_VAR_TEXT)
                continue;
            QString text;
            if (value->GetData(text) == 0) {
                m_edit->setPlainText(text);
                return;
            }
        }
    }
    m_edit->setPlainText(kNoText);
}
