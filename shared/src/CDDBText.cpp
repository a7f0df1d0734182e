/*
 * Text helpers for the CDDB code: decoding answer bytes, splitting them into lines, reading
 * response codes and leading numbers, and checking category names. A per-thread error number is
 * set by failing calls and turned into a message by ErrorText.
 */
#include "CDDBText.h"

#include "qzshared/CDDB.h"

#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>

namespace cddb {

namespace {
// Per thread, so each thread reads only what its own last failing call set; nothing here clears it
// on success.
thread_local uint32_t t_threadError = 0;
}

QString DecodeText(const QByteArray& bytes)
{
    // Latin-1 maps every byte, so text that is not valid UTF-8 as a whole still decodes, with one
    // character per byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

QStringList SplitLines(const QString& text)
{
    // A final newline leaves no empty last line, and the CR of each CRLF is then dropped.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

int ResponseCode(const QString& body)
{
    // -1 means too short for a code, and 0 means the first three characters are not a number, so
    // callers can tell the two apart.
    if (body.size() < 3)
        return -1;
    bool ok = false;
    const int code = body.left(3).toInt(&ok);
    return ok ? code : 0;
}

bool IsListCode(int code)
{
    return code >= 210 && code <= 219;
}

QString AfterFirstLine(const QString& body)
{
    const qsizetype end = body.indexOf(u'\n');
    return end < 0 ? QString() : body.mid(end + 1);
}

int LeadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    // One sign and then ASCII digits only: "+12x" gives 12, while "abc" and "-" give 0.
    if (digits < trimmed.size() && (trimmed.at(0) == u'-' || trimmed.at(0) == u'+'))
        ++digits;
    while (digits < trimmed.size() && trimmed.at(digits).isDigit() && trimmed.at(digits).unicode() < 0x80)
        ++digits;
    bool ok = false;
    const int value = trimmed.left(digits).toInt(&ok);
    return ok ? value : 0;
}

bool IsValidCategory(const QString& category)
{
    return !category.isEmpty() && std::all_of(category.begin(), category.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
               u == u'-';
    });
}

uint32_t ThreadError()
{
    return t_threadError;
}

void SetThreadError(uint32_t error)
{
    t_threadError = error;
}

QString ErrorText(uint32_t error)
{
    // The socket error numbers read as the matching errno texts.
    int number = static_cast<int>(error);
    // The module's own codes are mapped to the nearest errno values; any other value is taken as
    // an errno number as it is.
    switch (error) {
    case 0:
        return QString();
    case QZ_CDDB_INVALID_ARGUMENT:
        number = EINVAL;
        break;
    case QZ_CDDB_BAD_ANSWER:
        number = EPROTONOSUPPORT;
        break;
    case QZ_CDDB_TIMED_OUT:
        number = ETIMEDOUT;
        break;
    case QZ_CDDB_CANCELLED:
        number = ECANCELED;
        break;
    default:
        break;
    }
    return qt_error_string(number);
}

}  // namespace cddb
