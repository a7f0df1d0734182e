// The error and log channel: every module reports errors, warnings and notes through it.
// A report is delivered synchronously to one registered receiver (the main frame). From the receiver's own
// thread the receiver is called directly; from any other thread the sender waits until the receiver's thread
// has handled the record.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QObject;

constexpr int QZ_ERROR_TEXT_MAX = 512;

enum : int32_t {
    QZ_MSG_NONE = 0,
    QZ_MSG_INFORMATION = 1,
    QZ_MSG_WARNING = 2,
    QZ_MSG_ERROR = 3,
};

enum : uint16_t {
    QZ_MSG_TO_LIST = 0x1,  // add to the output window's message list
    QZ_MSG_TO_LOG = 0x2,   // write a line to the log file
};

// The record of the channel. It owns no memory; a sender may keep it on its stack since delivery is synchronous.
struct CErrorMessage {
    int32_t type = QZ_MSG_NONE;  // 1 information, 2 warning, 3 error; 0 nothing to report
    uint32_t code = 0;           // 0 means no code
    char16_t text[QZ_ERROR_TEXT_MAX + 1] = {};
    uint16_t flags = QZ_MSG_TO_LIST;
    uint32_t bringIntoView = 1;  // nonzero: show the output window when the message goes to the list

    // Stores at most 512 UTF-16 units of text, never splitting a surrogate pair, always terminated.
    void SetText(const QString& value);
    // The text up to its terminator, at most 512 units.
    QString Text() const;
};

using ErrorMessageCallback = std::function<void(const CErrorMessage&)>;

// Registers the receiver: callback runs on context's thread. Replaces an earlier receiver.
void SetErrorMessageReceiver(QObject* context, ErrorMessageCallback callback);
// Removes the receiver. Waits for reports already in flight (but not for the one whose callback calls it);
// later reports return -1.
void ClearErrorMessageReceiver();

// The log-line writer: records that carry only the log bit go straight to it on the sending thread (no hop to
// the receiver's thread); the writer serialises its own lines. Every other record, and every record while no
// writer is set, goes to the receiver. Setting an empty writer clears it; setting or clearing waits for the
// lines being written.
using LogLineWriter = std::function<void(const CErrorMessage&)>;
void SetLogLineWriter(LogLineWriter writer);

// Delivers the caller's record as it stands. 0 sent, -1 no receiver.
int32_t SendErrorMessage(const CErrorMessage* message);
// Builds a record (by default for the message list only; brought into view) and delivers it.
int32_t SendErrorMessage(const QString& text, int32_t type, uint32_t code, uint16_t flags = QZ_MSG_TO_LIST);
// The text ending a sentence: a full stop is added unless it ends with ".", "!" or "?" already, so that a sentence
// put after a reason never doubles its stop.
QString AsSentence(const QString& text);
// Builds an information record for the log file only and delivers it.
int32_t SendText2LogFile(const QString& text, uint32_t code);
// False when a log line sent now would be dropped (no log-line writer and no receiver): a sender of many lines
// then need not build their text.
bool LogLinesWanted();
