/*
 * Reads and edits the field text in place, without any parsed copy: every query rescans m_text
 * from the start with NextSeparator, which skips the character after each "\" so escaped
 * separators never split anything. Fields are cut at unescaped ",", a field's name ends at its
 * first ":", each further ":" starts an entry, and an entry's key ends at its first "=". FieldSpan
 * and ValueSpan turn indexes and keys into spans of the raw text. The getters unescape those
 * spans, and the setters splice escaped text into them.
 */
#include "FieldString.h"

#include <cstdlib>

namespace {

// The escape character and the three separators of the format; Escape puts a "\" before each of
// them.
bool IsSpecial(QChar c)
{
    return c == u'\\' || c == u',' || c == u':' || c == u'=';
}

QString Escape(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (IsSpecial(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// Drops each "\" and keeps the character after it literally, so "a\,b" gives "a,b" and "\\" gives
// one backslash. A "\" at the very end has nothing after it and is kept.
QString Unescape(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// The position of the next unescaped separator in [from, end), or end.
qsizetype NextSeparator(const QString& text, qsizetype from, qsizetype end, QChar separator)
{
    for (qsizetype i = from; i < end; ++i) {
        // Stepping over the character after a backslash is what hides escaped separators: for
        // "A,B\,C" with "," this returns 1, and searching again from 2 it returns the end.
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == separator)
            return i;
    }
    return end;
}

// The C runtime's reading of a decimal number: leading blanks, a sign, digits up to the first other character.
int32_t ToNumber(const QString& text)
{
    // strtol needs 8-bit text. With no end pointer, "12px" gives 12 and text without leading
    // digits gives 0.
    const QByteArray latin = text.toLatin1();
    return int32_t(std::strtol(latin.constData(), nullptr, 10));
}

}  // namespace

int32_t CFieldString::SetText(const QString& text)
{
    if (text.isNull())
        return FS_BAD_ARGUMENT;
    m_text = text;
    return FS_OK;
}

int32_t CFieldString::GetFieldCount() const
{
    // Empty text has no fields; otherwise the count is one more than the unescaped commas, so
    // "A,B\,C" counts 2.
    if (m_text.isEmpty())
        return 0;
    int32_t count = 1;
    for (qsizetype at = NextSeparator(m_text, 0, m_text.size(), u','); at < m_text.size();
         at = NextSeparator(m_text, at + 1, m_text.size(), u','))
        ++count;
    return count;
}

int32_t CFieldString::AddField(const QString& name)
{
    const int32_t index = GetFieldCount();
    // The comma goes in only after an existing field, so the first field starts the text.
    if (index > 0)
        m_text += u',';
    m_text += Escape(name);
    return index;
}

bool CFieldString::FieldSpan(int32_t index, SSpan* span) const
{
    if (index < 0 || m_text.isEmpty())
        return false;
    qsizetype begin = 0;
    // Steps over index commas; running out of commas first means the index is past the last field.
    // The span then ends at the next comma or at the text's end.
    for (int32_t i = 0; i < index; ++i) {
        const qsizetype comma = NextSeparator(m_text, begin, m_text.size(), u',');
        if (comma == m_text.size())
            return false;
        begin = comma + 1;
    }
    *span = {begin, NextSeparator(m_text, begin, m_text.size(), u',')};
    return true;
}

int32_t CFieldString::FindField(const QString& name) const
{
    const int32_t count = GetFieldCount();
    for (int32_t i = 0; i < count; ++i) {
        QString fieldName;
        if (GetFieldName(i, fieldName) == FS_OK && fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int32_t CFieldString::GetFieldName(int32_t index, QString& name) const
{
    SSpan field;
    if (!FieldSpan(index, &field))
        return FS_BAD_INDEX;
    // The name is everything before the field's first unescaped ":", or the whole field when it
    // has no entries.
    const qsizetype colon = NextSeparator(m_text, field.begin, field.end, u':');
    name = Unescape(QStringView(m_text).mid(field.begin, colon - field.begin));
    return FS_OK;
}

bool CFieldString::ValueSpan(const SSpan& field, const QString& key, SSpan* value, bool* needsEquals) const
{
    // Each pass takes one entry, from after its ":" to the next ":" or the field's end. In
    // "Win:x=10:flag" the key x gives the span of "10"; the key flag has no "=", so its span is
    // empty at the field's end and needsEquals is set. Keys are compared as raw text, not
    // unescaped.
    qsizetype entry = NextSeparator(m_text, field.begin, field.end, u':');
    while (entry < field.end) {
        const qsizetype begin = entry + 1;
        const qsizetype end = NextSeparator(m_text, begin, field.end, u':');
        const qsizetype equals = NextSeparator(m_text, begin, end, u'=');
        if (QStringView(m_text).mid(begin, equals - begin).compare(key, Qt::CaseInsensitive) == 0) {
            *needsEquals = equals == end;
            *value = {std::min(equals + 1, end), end};
            return true;
        }
        entry = end;
    }
    return false;
}

int32_t CFieldString::GetValue(int32_t index, const QString& key, QString& value) const
{
    SSpan field;
    if (!FieldSpan(index, &field))
        return FS_BAD_INDEX;
    SSpan span;
    bool needsEquals = false;
    if (!ValueSpan(field, key, &span, &needsEquals))
        return FS_KEY_NOT_FOUND;
    value = Unescape(QStringView(m_text).mid(span.begin, span.end - span.begin));
    return FS_OK;
}

int32_t CFieldString::GetNumber(int32_t index, const QString& key, int32_t* number, int32_t defaultValue) const
{
    if (!number)
        return FS_BAD_ARGUMENT;
    QString value;
    const int32_t status = GetValue(index, key, value);
    // A bad index is passed on; the other failure of GetValue, a missing key, falls back to the
    // default.
    if (status == FS_BAD_INDEX)
        return status;
    if (status != FS_OK) {
        if (defaultValue == kRequired)
            return FS_BAD_ARGUMENT;
        *number = defaultValue;
        return FS_OK;
    }
    *number = ToNumber(value);
    return FS_OK;
}

int32_t CFieldString::GetNumber(const QString& field, const QString& key, int32_t* number,
                                int32_t defaultValue) const
{
    if (!number)
        return FS_BAD_ARGUMENT;
    // A field that cannot be found is treated like a missing key: the default is used, unless it
    // is kRequired.
    const int32_t index = FindField(field);
    if (index >= 0)
        return GetNumber(index, key, number, defaultValue);
    if (defaultValue == kRequired)
        return FS_BAD_ARGUMENT;
    *number = defaultValue;
    return FS_OK;
}

int32_t CFieldString::SetValue(int32_t index, const QString& key, const QString& value)
{
    SSpan field;
    if (key.isEmpty() || !FieldSpan(index, &field))
        return FS_BAD_INDEX;
    SSpan span;
    bool needsEquals = false;
    // A new entry goes at the field's end, before its comma, so the other fields keep their
    // places.
    if (!ValueSpan(field, key, &span, &needsEquals)) {
        m_text.insert(field.end, u':' + key + u'=' + Escape(value));
        return FS_OK;
    }
    // For an entry written without "=", such as ":flag", the "=" is put in front of the value,
    // giving ":flag=v".
    m_text.replace(span.begin, span.end - span.begin, (needsEquals ? QStringLiteral("=") : QString()) + Escape(value));
    return FS_OK;
}

int32_t CFieldString::SetNumber(int32_t index, const QString& key, int32_t number)
{
    return SetValue(index, key, QString::number(number));
}
