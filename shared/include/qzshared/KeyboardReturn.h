// Gives the keyboard back to the window that had it when a question or box opened, once the box is gone: when a
// modal box closes, a window manager may hand the keyboard to another window than the one the user was in (the
// main window behind the scanning tool window), where the next Return would open a volume instead.
#pragma once

#include <QPointer>
#include <QWidget>

class CKeyboardReturn {
public:
    // Notes the active window and the widget in it that has the keyboard.
    CKeyboardReturn();
    // Activates the noted window again, the noted widget with the keyboard, when both are still shown.
    ~CKeyboardReturn();
    CKeyboardReturn(const CKeyboardReturn&) = delete;
    CKeyboardReturn& operator=(const CKeyboardReturn&) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};
