#include "qzshared/ErrorMessage.h"

#include "ThreadReceiver.h"

#include <algorithm>

namespace {

CThreadReceiver<ErrorMessageCallback>& Receiver()
{
    static CThreadReceiver<ErrorMessageCallback> receiver;
    return receiver;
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

int32_t SendErrorMessage(const CErrorMessage* message)
{
    if (!message)
        return -1;
    const bool sent = Receiver().Deliver([message](const ErrorMessageCallback& callback) {
        if (callback)
            callback(*message);
    });
    return sent ? 0 : -1;
}

int32_t SendErrorMessage(const QString& text, int32_t type, uint32_t code)
{
    const CErrorMessage message = MakeRecord(text, type, code, QZ_MSG_TO_LIST, 1);
    return SendErrorMessage(&message);
}

int32_t SendText2LogFile(const QString& text, uint32_t code)
{
    const CErrorMessage message = MakeRecord(text, QZ_MSG_INFORMATION, code, QZ_MSG_TO_LOG, 0);
    return SendErrorMessage(&message);
}
