// A line edit for paths: with path delimiters enabled, word movement (Ctrl+Left/Right), word selection
// (Ctrl+Shift+Left/Right) and word deletion (Ctrl+Backspace/Delete) stop at backslash, slash, blank, comma and
// full stop, so a path can be walked one folder at a time. The switch belongs to each object.
#pragma once

#include <QLineEdit>
#include <QStringView>

class QKeyEvent;

class CEditEx : public QLineEdit {
public:
    explicit CEditEx(QWidget* parent = nullptr);

    // enable nonzero: word steps stop at the path delimiters; 0: the line edit's own word rules.
    void EnableFolderPathDelimiter(int enable) { m_pathDelimiters = enable != 0; }
    bool IsFolderPathDelimiterEnabled() const { return m_pathDelimiters; }

    // Backslash, slash, blank, comma or full stop.
    static bool IsFolderPathDelimiter(QChar c);
    // The start of the next word after pos (past the rest of the current word and the delimiters behind it).
    static qsizetype NextWordStop(QStringView text, qsizetype pos);
    // The start of the word before pos (back over delimiters, then over the word).
    static qsizetype PreviousWordStop(QStringView text, qsizetype pos);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool HandleWordKey(QKeyEvent* event);

    bool m_pathDelimiters = false;
};
