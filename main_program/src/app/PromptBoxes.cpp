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

// A box wraps its text between words only, so a word wider than the box (a long place) would be cut off. Such a
// word may break after each "\" and "/", and after every kLongestRun characters that hold neither: a zero-width
// space there, which shows nothing. Shorter words stay as they are.
QString Breakable(const QString& text)
{
    constexpr qsizetype kLongestRun = 40;
    constexpr QChar kBreak(0x200B);
    QString result;
    result.reserve(text.size() + text.size() / kLongestRun * 2);
    qsizetype wordStart = 0;
    for (qsizetype end = 0; end <= text.size(); ++end) {
        if (end < text.size() && !text.at(end).isSpace())
            continue;
        const QStringView word = QStringView(text).sliced(wordStart, end - wordStart);
        qsizetype run = 0;
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar unit = word.at(i);
            result.append(unit);
            ++run;
            // Never between the two units of one character, nor after the word's last one.
            if (word.size() > kLongestRun && i + 1 < word.size() && !unit.isHighSurrogate()
                && (unit == u'\\' || unit == u'/' || run >= kLongestRun)) {
                result.append(kBreak);
                run = 0;
            }
        }
        if (end < text.size())
            result.append(text.at(end));
        wordStart = end + 1;
    }
    return result;
}

// The text as it is written: names from catalogues and media are never read as markup.
void SetText(QMessageBox& box, const QString& text)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(Breakable(text));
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
    QMessageBox box(BoxIcon(icon), Caption(caption), QString(), QMessageBox::Ok, BoxParent());
    SetText(box, text);
    box.exec();
}

PromptButton CMessageBoxPrompts::ask(const QString& text, const QString& caption, PromptButtons buttons,
                                     PromptIcon icon, PromptButton defaultButton)
{
    QMessageBox box(BoxIcon(icon), Caption(caption), QString(), QMessageBox::NoButton, BoxParent());
    SetText(box, text);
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
