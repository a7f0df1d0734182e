#include "PromptBoxes.h"


#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <climits>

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

constexpr QChar kBreak(0x200B);  // a zero-width space

// A box wraps its text between words only, so a word wider than the box (a long place) would be cut off. Such a
// word may break after each "\" and "/", and after every kLongestRun characters that hold neither: a zero-width
// space there, which shows nothing. Shorter words stay as they are. The places of the spaces put in go to breaks,
// in order.
QString Breakable(const QString& text, QList<qsizetype>* breaks)
{
    constexpr qsizetype kLongestRun = 40;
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
                breaks->append(result.size());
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

// The widest a box's text is before it wraps, as the box wraps it.
constexpr int kWrapWidth = 500;
// The room around a text that scrolls, inside its frame.
constexpr int kScrolledTextMargin = 4;

// The area that scrolls a text too tall for the screen: the text wrapped as wide as textWidth, height high.
class CTextScroller : public QScrollArea {
public:
    CTextScroller(int textWidth, int height, QWidget* parent) : QScrollArea(parent)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::StyledPanel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_size = QSize(textWidth + 2 * kScrolledTextMargin + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
                       height);
    }
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// A box that shows its text as it is written (names from catalogues and media are never read as markup) with
// the breaks of Breakable. What is copied from it is the text without them: the whole text by Ctrl+C, or the part
// selected where the style lets the text be selected (copied by its keys or menu, or the system's selection).
class CPromptBox : public QMessageBox {
public:
    CPromptBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons, QWidget* parent)
        : QMessageBox(icon, caption, QString(), buttons, parent)
        , m_text(text)
        , m_shown(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")))
    {
        setTextFormat(Qt::PlainText);
        setText(Breakable(m_shown, &m_breaks));
        ScrollTallText();
        connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &CPromptBox::LeaveBreaksOut);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy))
            QGuiApplication::clipboard()->setText(m_text);
        else
            QMessageBox::keyPressEvent(event);
    }

private:
    // A text taller than half the screen (a long place) is shown in an area that scrolls, so that the box fits on
    // the screen and every line of the text can be read.
    void ScrollTallText()
    {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* grid = qobject_cast<QGridLayout*>(layout());
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (!label || !grid || !screen)
            return;
        const QRect room = screen->availableGeometry();
        const int width = std::min(room.width() / 2, kWrapWidth);
        const int most = room.height() / 2;
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text());
        if (needed.height() <= most)
            return;
        auto* scroller = new CTextScroller(width, most, this);
        delete grid->replaceWidget(label, scroller);
        label->setWordWrap(true);
        label->setMargin(kScrolledTextMargin);
        scroller->setWidget(label);
    }

    // The place in m_shown of a place in the text shown.
    qsizetype TextPlace(qsizetype shownPlace) const
    {
        return shownPlace - (std::lower_bound(m_breaks.cbegin(), m_breaks.cend(), shownPlace) - m_breaks.cbegin());
    }

    // A selection of the text copied by the label (by its keys or menu, or as the system's selection) reaches the
    // clipboard with the breaks in it, one unit for each unit selected; it is put there again without them. The
    // clipboard is read only while the box's text has a selection, so that a change another program makes is not
    // asked for, which would wait on that program.
    void LeaveBreaksOut(QClipboard::Mode mode)
    {
        const QList<QLabel*> labels = findChildren<QLabel*>();
        const auto selecting = std::find_if(labels.cbegin(), labels.cend(), [this](const QLabel* label) {
            return label->text() == text() && label->hasSelectedText();
        });
        if (selecting == labels.cend())
            return;
        const QLabel* label = *selecting;
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString copied = clipboard->text(mode);
        if (copied == m_text || !copied.contains(kBreak) || label->selectedText().size() != copied.size())
            return;
        const qsizetype start = TextPlace(label->selectionStart());
        const QString selected = m_shown.sliced(start, TextPlace(label->selectionStart() + copied.size()) - start);
        if (selected != copied)
            clipboard->setText(selected, mode);
    }

    QString m_text;
    QString m_shown;            // the text with "\n" for "\r\n", as the label counts a line end: one place
    QList<qsizetype> m_breaks;  // the places of the breaks in the text shown
};

}  // namespace

CMessageBoxPrompts::CMessageBoxPrompts(QWidget* parent)
    : m_parent(parent)
{
}

QWidget* CMessageBoxPrompts::BoxParent(QWidget* owner) const
{
    // A window that asks (the scanning window) has the box over itself, wherever it was moved.
    if (owner)
        return owner;
    // A box asked for while a modal dialog (the wizard) is open stands over that dialog, not over the frame behind it.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : m_parent.data();
}

void CMessageBoxPrompts::message(const QString& text, const QString& caption, PromptIcon icon, QWidget* owner)
{
    CPromptBox box(BoxIcon(icon), Caption(caption), text, QMessageBox::Ok, BoxParent(owner));
    box.exec();
}

PromptButton CMessageBoxPrompts::ask(const QString& text, const QString& caption, PromptButtons buttons,
                                     PromptIcon icon, PromptButton defaultButton, QWidget* owner)
{
    CPromptBox box(BoxIcon(icon), Caption(caption), text, QMessageBox::NoButton, BoxParent(owner));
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
