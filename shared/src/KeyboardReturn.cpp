#include "qzshared/KeyboardReturn.h"

#include <QApplication>

CKeyboardReturn::CKeyboardReturn()
    : m_window(QApplication::activeWindow())
    , m_focus(QApplication::focusWidget())
{
}

CKeyboardReturn::~CKeyboardReturn()
{
    if (!m_window || !m_window->isVisible())
        return;
    // Setting the focus first makes it the window's own, which it keeps once the window is active again.
    if (m_focus && m_focus->window() == m_window && m_focus->isVisible() && m_focus->isEnabled())
        m_focus->setFocus(Qt::OtherFocusReason);
    if (QApplication::activeWindow() != m_window)
        m_window->activateWindow();
}
