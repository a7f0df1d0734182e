/*
 * Shows the scan's password list in an editable combo box and writes it back to the shared state
 * only on accept. Add and Remove change the combo box items alone. Accept first adds whatever text
 * is typed, then copies every item, in order, into state->passwords, so Cancel leaves the list
 * unchanged. Outside scan mode the file field and the "do not show again" box are disabled. In
 * scan mode the removal buttons are disabled instead, so during a scan the list can only grow.
 */
#include "PasswordDlg.h"

#include "DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

CPasswordDlg::CPasswordDlg(QZ_SHARED_PARSER* state, bool scanMode, const QString& encryptedFile, QWidget* parent)
    : QDialog(parent), m_state(state)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Set Password"));

    m_passwords = Named(new QComboBox(this), 23186);
    m_passwords->setEditable(true);
    m_passwords->setInsertPolicy(QComboBox::NoInsert);
    m_passwords->setMinimumContentsLength(32);
    m_passwords->addItems(state->passwords);
    // No item is selected at first, so the edit field opens empty instead of showing the first
    // listed password.
    m_passwords->setCurrentIndex(-1);
    auto* passwordsLabel = new QLabel(QStringLiteral("Passwords:"), this);
    passwordsLabel->setBuddy(m_passwords);

    auto* fileLabel = Named(new QLabel(QStringLiteral("Encrypted file:"), this), 23191);
    auto* file = Named(new QLineEdit(encryptedFile, this), 23168);
    file->setReadOnly(true);
    // The scan asks only when every listed password was tried on the file: a listed one (typed at the last
    // question, say) was wrong.
    auto* wrong = new QLabel(QStringLiteral("No password in the list opens this file. Add the right one, or Cancel "
                                            "to leave the file unread."),
                             this);
    wrong->setObjectName(QStringLiteral("idc_wrong_password"));
    wrong->setWordWrap(true);
    // Shown only in scan mode with a non-empty list; with an empty list no listed password was
    // tried.
    wrong->setVisible(scanMode && !state->passwords.isEmpty());
    m_doNotShowAgain = Named(new QCheckBox(QStringLiteral("Do not show again during this scanning"), this), 23199);
    fileLabel->setEnabled(scanMode);
    file->setEnabled(scanMode);
    m_doNotShowAgain->setEnabled(scanMode);

    auto* addButton = Named(new QPushButton(QStringLiteral("Add"), this), 23189);
    auto* removeButton = Named(new QPushButton(QStringLiteral("Remove"), this), 23188);
    auto* removeAllButton = Named(new QPushButton(QStringLiteral("Remove All"), this), 23187);
    removeButton->setEnabled(!scanMode);
    removeAllButton->setEnabled(!scanMode);
    connect(addButton, &QPushButton::clicked, this, &CPasswordDlg::add);
    connect(removeButton, &QPushButton::clicked, this, &CPasswordDlg::remove);
    // Remove All empties the combo box at once; the state list changes only when accept copies the
    // items back.
    connect(removeAllButton, &QPushButton::clicked, m_passwords, &QComboBox::clear);

    QDialogButtonBox* buttons = MakeButtonRow(this, kDialogId);
    if (scanMode) {
        // During a scan the job window is the parent, and it offers no help.
        disconnect(buttons, &QDialogButtonBox::helpRequested, nullptr, nullptr);
        // Every QShortcut child that exists at this point is disabled; shortcuts created later are
        // not touched.
        for (QShortcut* shortcut : findChildren<QShortcut*>())
            shortcut->setEnabled(false);
    }

    auto* grid = new QGridLayout;
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(file, 0, 1, 1, 2);
    grid->addWidget(passwordsLabel, 1, 0);
    grid->addWidget(m_passwords, 1, 1);
    grid->addWidget(addButton, 1, 2);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(removeButton);
    removeRow->addWidget(removeAllButton);
    grid->addLayout(removeRow, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrong);
    layout->addLayout(grid);
    layout->addWidget(m_doNotShowAgain);
    layout->addStretch();
    layout->addWidget(buttons);
}

bool CPasswordDlg::doNotShowAgain() const
{
    return m_doNotShowAgain->isChecked();
}

void CPasswordDlg::add()
{
    // Text over kPasswordMax (499) characters is cut, so a 600-character entry keeps its first
    // 499. Empty text adds nothing.
    const QString typed = m_passwords->currentText().left(kPasswordMax);
    if (typed.isEmpty())
        return;
    // The match is exact and case-sensitive, so "Secret" and "secret" become two items, while
    // retyping an existing one only selects it instead of adding a duplicate.
    int index = m_passwords->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        m_passwords->addItem(typed);
        index = m_passwords->count() - 1;
    }
    m_passwords->setCurrentIndex(index);
}

void CPasswordDlg::remove()
{
    const int index = m_passwords->currentIndex();
    // An item is removed only while the edit field still shows its text; if the user typed "abc"
    // over the selected "abd", only the typed text is cleared and the list stays as it was.
    if (index >= 0 && m_passwords->itemText(index) == m_passwords->currentText())
        m_passwords->removeItem(index);
    else
        m_passwords->clearEditText();
}

void CPasswordDlg::accept()
{
    // Typed text the user never added with Add is kept too, unless it is empty.
    add();
    QStringList passwords;
    for (int i = 0; i < m_passwords->count(); ++i)
        passwords.append(m_passwords->itemText(i));
    m_state->passwords = passwords;
    QDialog::accept();
}
