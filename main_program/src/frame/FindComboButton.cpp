/*
 * An editable combo box that watches its own line edit: Enter emits CommandPosted with the box's
 * command id, and Escape moves the focus to the window.
 */
#include "FindComboButton.h"

#include "app/commands.h"

#include <QKeyEvent>
#include <QLineEdit>

CFindComboButton::CFindComboButton(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("idc_%1").arg(ID_UNUSED_57645));
    setEditable(true);
    setToolTip(QStringLiteral("Find the text"));
    // The line edit, not the combo box, receives the key presses, so the filter is installed
    // there.
    lineEdit()->installEventFilter(this);
}

bool CFindComboButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QMetaObject::invokeMethod(
                this, [this] { emit CommandPosted(ID_UNUSED_57645); }, Qt::QueuedConnection);
            // Consuming Enter keeps the combo box's own Enter handling from running.
            return true;
        }
        if (key == Qt::Key_Escape) {
            window()->setFocus();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
