// Records what the error channel delivers while it exists.
#pragma once

#include "qzshared/ErrorMessage.h"

#include <QList>
#include <QObject>

// Copying is deleted because the registered receiver lambda captures this, so a copy would still
// feed the original's list.
class MessageRecorder {
public:
    MessageRecorder()
    {
        // Each delivered message is appended in delivery order; m_context is handed to the
        // receiver as its context object.
        SetErrorMessageReceiver(&m_context, [this](const CErrorMessage& message) { m_messages.append(message); });
    }
    // Clears the receiver before the members go, so no delivery reaches a destroyed list.
    ~MessageRecorder() { ClearErrorMessageReceiver(); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QList<CErrorMessage>& Messages() const { return m_messages; }
    void Clear() { m_messages.clear(); }

private:
    QObject m_context;
    QList<CErrorMessage> m_messages;
};
