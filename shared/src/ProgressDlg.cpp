/*
 * Builds a modeless progress box: a text label above a centred Cancel button whose click goes to
 * OnCancel. After construction, Create reparents and shows the box, and SetProgressText replaces
 * the label's text while it is up.
 */
#include "qzshared/ProgressDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CProgressDlg::CProgressDlg(const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("idd_1001"));
    setWindowTitle(QStringLiteral("Search...."));

    m_text = new QLabel(QStringLiteral("Static"), this);
    m_text->setObjectName(QStringLiteral("idc_1000"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("idc_2"));
    connect(cancel, &QPushButton::clicked, this, &CProgressDlg::OnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    // About 399 x 58 dialog units.
    resize(600, 95);
}

bool CProgressDlg::Create(QWidget* parent)
{
    // Passing the current window flags keeps the box a window of its own; reparenting without them
    // would turn it into a child widget.
    setParent(parent, windowFlags());
    setModal(false);
    show();
    return true;
}

void CProgressDlg::SetProgressText(const QString& text)
{
    m_text->setText(text);
}
