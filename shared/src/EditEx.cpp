/*
 * A line edit that, while m_pathDelimiters is set, replaces Qt's word-wise cursor movement,
 * selection and deletion with stops at backslash, slash, space, comma and dot. keyPressEvent
 * offers each key to HandleWordKey first and passes it to QLineEdit only when that declines.
 * HandleWordKey measures the distances to both neighbouring stops, then moves or extends the
 * cursor by that many characters.
 */
#include "qzshared/EditEx.h"

#include <QKeyEvent>

CEditEx::CEditEx(QWidget* parent)
    : QLineEdit(parent)
{
}

bool CEditEx::IsFolderPathDelimiter(QChar c)
{
    return c == u'\\' || c == u'/' || c == u' ' || c == u',' || c == u'.';
}

// Skips the rest of the current word, then the delimiters after it, landing on the next word's
// start; in "a/bc" from 0 it returns 2.
qsizetype CEditEx::NextWordStop(QStringView text, qsizetype pos)
{
    while (pos < text.size() && !IsFolderPathDelimiter(text[pos]))
        ++pos;
    while (pos < text.size() && IsFolderPathDelimiter(text[pos]))
        ++pos;
    return pos;
}

// Mirrors NextWordStop: skips delimiters to the left, then the word, landing on its start; in
// "a/bc" from 4 it returns 2.
qsizetype CEditEx::PreviousWordStop(QStringView text, qsizetype pos)
{
    while (pos > 0 && IsFolderPathDelimiter(text[pos - 1]))
        --pos;
    while (pos > 0 && !IsFolderPathDelimiter(text[pos - 1]))
        --pos;
    return pos;
}

void CEditEx::keyPressEvent(QKeyEvent* event)
{
    if (m_pathDelimiters && HandleWordKey(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Carries out a word movement, selection or deletion key with the path delimiters; false for other keys.
bool CEditEx::HandleWordKey(QKeyEvent* event)
{
    const QString value = text();
    const int pos = cursorPosition();
    const int forward = static_cast<int>(NextWordStop(value, pos)) - pos;
    const int backward = pos - static_cast<int>(PreviousWordStop(value, pos));

    if (event->matches(QKeySequence::MoveToNextWord)) {
        cursorForward(false, forward);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        cursorBackward(false, backward);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        cursorForward(true, forward);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        cursorBackward(true, backward);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        // On a read-only edit deletion keys do nothing but still count as handled, so QLineEdit
        // never sees them.
        if (!isReadOnly()) {
            if (!hasSelectedText())
                cursorForward(true, forward);
            del();
        }
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (!isReadOnly()) {
            if (!hasSelectedText())
                cursorBackward(true, backward);
            del();
        }
    } else {
        return false;
    }
    return true;
}
