/*
 * Routes error and log records either to a log-line writer or to a receiver set with a context
 * object. SendErrorMessage first tries WriteToLogHook, which takes a record only when its flags
 * equal QZ_MSG_TO_LOG and a writer is set; every other record goes to the receiver's Deliver.
 * Sends read the writer under a shared lock, while SetLogLineWriter replaces it under an exclusive
 * one. CErrorMessage holds its text in a fixed buffer of at most QZ_ERROR_TEXT_MAX UTF-16 units,
 * followed by a terminator.
 */
#include "qzshared/ErrorMessage.h"

#include "ThreadReceiver.h"

#include <algorithm>
#include <shared_mutex>

namespace {

CThreadReceiver<ErrorMessageCallback>& Receiver()
{
    static CThreadReceiver<ErrorMessageCallback> receiver;
    return receiver;
}

struct SLogHook {
    std::shared_mutex mutex;
    LogLineWriter writer;
};

SLogHook& LogHook()
{
    static SLogHook hook;
    return hook;
}

// True when the record went to the log-line writer.
bool WriteToLogHook(const CErrorMessage& message)
{
    // The flags must equal QZ_MSG_TO_LOG exactly; any other value sends the record on to the
    // receiver.
    if (message.flags != QZ_MSG_TO_LOG)
        return false;
    SLogHook& hook = LogHook();
    std::shared_lock lock(hook.mutex);
    if (!hook.writer)
        return false;
    hook.writer(message);
    return true;
}

CErrorMessage MakeRecord(const QString& text, int32_t type, uint32_t code, uint16_t flags, uint32_t bringIntoView)
{
    CErrorMessage message;
    message.type = type;
    message.code = code;
    message.flags = flags;
    message.bringIntoView = bringIntoView;
    message.SetText(text);
    return message;
}

}  // namespace

void CErrorMessage::SetText(const QString& value)
{
    qsizetype length = std::min<qsizetype>(value.size(), QZ_ERROR_TEXT_MAX);
    // A cut must not split a surrogate pair: when the last kept unit is a high surrogate whose low
    // half was cut off, it is dropped too.
    if (length > 0 && length < value.size() && value.at(length - 1).isHighSurrogate())
        --length;
    std::copy_n(reinterpret_cast<const char16_t*>(value.utf16()), length, text);
    text[length] = u'\0';
}

QString CErrorMessage::Text() const
{
    // A sender may have filled the buffer without the terminator: never read past the 512 units of text.
    const char16_t* end = std::find(text, text + QZ_ERROR_TEXT_MAX, u'\0');
    return QString::fromUtf16(text, end - text);
}

void SetErrorMessageReceiver(QObject* context, ErrorMessageCallback callback)
{
    Receiver().Set(context, std::move(callback));
}

void ClearErrorMessageReceiver()
{
    Receiver().Clear();
}

void SetLogLineWriter(LogLineWriter writer)
{
    SLogHook& hook = LogHook();
    std::unique_lock lock(hook.mutex);
    hook.writer = std::move(writer);
}

int32_t SendErrorMessage(const CErrorMessage* message)
{
    if (!message)
        return -1;
    // A log record with no writer set still falls through to the receiver.
    if (WriteToLogHook(*message))
        return 0;
    const bool sent = Receiver().Deliver([message](const ErrorMessageCallback& callback) {
        if (callback)
            callback(*message);
    });
    return sent ? 0 : -1;
}

int32_t SendErrorMessage(const QString& text, int32_t type, uint32_t code, uint16_t flags)
{
    // Records sent this way ask to be brought into view (1); SendText2LogFile sends 0.
    const CErrorMessage message = MakeRecord(text, type, code, flags, 1);
    return SendErrorMessage(&message);
}

bool LogLinesWanted()
{
    SLogHook& hook = LogHook();
    {
        std::shared_lock lock(hook.mutex);
        if (hook.writer)
            return true;
    }
    // True while either a writer or a receiver is set, so callers can skip building lines nobody
    // takes.
    return Receiver().IsSet();
}

int32_t SendText2LogFile(const QString& text, uint32_t code)
{
    const CErrorMessage message = MakeRecord(text, QZ_MSG_INFORMATION, code, QZ_MSG_TO_LOG, 0);
    return SendErrorMessage(&message);
}

QString AsSentence(const QString& text)
{
    // Adds a full stop unless the text is empty or already ends in '.', '!' or '?'; "Done" becomes
    // "Done.".
    return text.isEmpty() || QStringLiteral(".!?").contains(text.back()) ? text : text + u'.';
}
