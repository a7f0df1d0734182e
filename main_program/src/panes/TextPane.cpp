#include "TextPane.h"

#include "app/commands.h"

#include "qzarchive/VarData.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>

namespace {

const QString kNoText = QStringLiteral("No text");
// Stands on a line of its own between two texts of one item (a workbook's sheets, say).
const QString kSeparator = QString(24, QChar(0x2500));

// The text without the line breaks at its ends (a workbook's later sheets begin with one).
QString TrimLineBreaks(const QString& text)
{
    static const QRegularExpression ends(QStringLiteral("^[\\r\\n]+|[\\r\\n]+$"));
    return QString(text).remove(ends);
}

// Every readable UTF-16 text among the values that holds more than line breaks, in stored order, trimmed of the
// line breaks at its ends, with a separating line between two; empty when there is none.
QString JoinedTexts(const std::vector<std::unique_ptr<CVarData>>& values)
{
    QStringList texts;
    for (const auto& value : values) {
        QString text;
        if (value->GetType() == QZ_VAR_TEXT && value->GetData(text) == 0)
            text = TrimLineBreaks(text);
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(u'\n' + kSeparator + u'\n');
}

}  // namespace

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
    const QString texts = SelectionCount() == 1 ? JoinedTexts(Details()->itemData) : QString();
    m_edit->setPlainText(texts.isEmpty() ? kNoText : texts);
}
