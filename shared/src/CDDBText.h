// Text helpers of the CDDB client: decoding answers, splitting lines, reading response codes and the thread's
// last error that the client keeps (errno values and the socket error numbers 10022, 10043, 10060).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace cddb {

// Answers and local record files are UTF-8 when valid, else Latin-1.
QString DecodeText(const QByteArray& bytes);
// Lines end with "\r\n" or "\n"; the last line needs no line end.
QStringList SplitLines(const QString& text);
// The number in the first three characters of a body, -1 when the body is shorter.
int ResponseCode(const QString& body);
// Codes 210 to 219 announce a list or a record on the following lines.
bool IsListCode(int code);
// Every character after the first line of a body; empty when there is none.
QString AfterFirstLine(const QString& body);
// The number at the start of text (blanks skipped), 0 when there is none.
int LeadingNumber(const QString& text);

// A category goes into a request only when it matches [A-Za-z0-9_-]+.
bool IsValidCategory(const QString& category);

uint32_t ThreadError();
void SetThreadError(uint32_t error);
// The system's text for an error number, empty for 0.
QString ErrorText(uint32_t error);
// The text of a multimedia (CD device) error.
QString MultimediaErrorText(uint32_t error);

}  // namespace cddb
