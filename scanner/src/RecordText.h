// Texts of the fixed UTF-16 fields of the plug-in records, read and written within their room.
#pragma once

#include "qzcatalog/PlugInAbi.h"

#include <QString>

// The text of a fixed field: up to its first zero, never past its room.
template <size_t Units>
QString FixedText(const char16_t (&field)[Units])
{
    size_t length = 0;
    while (length < Units && field[length] != 0)
        ++length;
    return QString::fromUtf16(field, qsizetype(length));
}

// Stores the text cut to the room less one unit, always terminated; the rest of the field is zeroed.
template <size_t Units>
void SetFixedText(char16_t (&field)[Units], const QString& text)
{
    const qsizetype length = std::min<qsizetype>(text.size(), qsizetype(Units) - 1);
    for (size_t i = 0; i < Units; ++i)
        field[i] = qsizetype(i) < length ? char16_t(text.at(qsizetype(i)).unicode()) : u'\0';
}

// A malloc copy of the text, as handed-over texts are kept.
inline char16_t* MallocText(const QString& text)
{
    return qz_strdup16(reinterpret_cast<const char16_t*>(text.utf16()));
}

// Extensions are compared without regard to case.
inline bool SameExtension(const QString& first, const QString& second)
{
    return first.compare(second, Qt::CaseInsensitive) == 0;
}
