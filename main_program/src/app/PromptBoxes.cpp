#include "PromptBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

const struct {
    PromptButton prompt;
    QMessageBox::StandardButton box;
} kButtons[] = {
    {PromptOk, QMessageBox::Ok},       {PromptCancel, QMessageBox::Cancel}, {PromptYes, QMessageBox::Yes},
    {PromptNo, QMessageBox::No},       {PromptAbort, QMessageBox::Abort},   {PromptRetry, QMessageBox::Retry},
    {PromptIgnore, QMessageBox::Ignore},
};

QMessageBox::Icon BoxIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

QString Caption(const QString& caption)
{
    return caption.isEmpty() ? QStringLiteral("Velkor") : caption;
}

}  // namespace

CMessageBoxPrompts::CMessageBoxPrompts(QWidget* parent)
    : m_parent(parent)
{
}

QWidget* CMessageBoxPrompts::BoxParent() const
{
    // A box asked for while a modal dialog (the wizard) is open stands over that dialog, not over the frame behind it.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : m_parent.data();
}

void CMessageBoxPrompts::message(const QString& text, const QString& caption, PromptIcon icon)
{
    QMessageBox box(BoxIcon(icon), Caption(caption), text, QMessageBox::Ok, BoxParent());
    box.exec();
}

PromptButton CMessageBoxPrompts::ask(const QString& text, const QString& caption, PromptButtons buttons,
                                     PromptIcon icon, PromptButton defaultButton)
{
    QMessageBox box(BoxIcon(icon), Caption(caption), text, QMessageBox::NoButton, BoxParent());
    for (const auto& button : kButtons) {
        if (!(buttons & button.prompt))
            continue;
        box.addButton(button.box);
        if (button.prompt == defaultButton)
            box.setDefaultButton(button.box);
    }
    const int answer = box.exec();
    for (const auto& button : kButtons) {
        if (answer == button.box)
            return button.prompt;
    }
    return CPromptService::defaultOf(buttons, PromptCancel);
}
