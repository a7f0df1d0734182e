// Texts of the parser records: zero-terminated texts, fixed UTF-16 fields read and written within their room,
// and the copies handed over to the plug-in interface.
#pragma once

#include "qzcatalog/PlugInAbi.h"

#include <QString>

#include <algorithm>
#include <new>
#include <string>

// The zero-terminated text, or an empty string for null. Fixed fields go through FixedText, which never reads
// past their room.
inline QString TextOf(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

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

// A malloc copy of the text, zero-terminated, as parser records own their texts.
inline char16_t* MallocText(const QString& text)
{
    char16_t* copy = qz_strdup16(reinterpret_cast<const char16_t*>(text.utf16()));
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

// The text as UTF-16 units for the plug-in interface (zero-terminated through c_str()).
inline std::u16string ToU16(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// Extensions are compared without regard to case.
inline bool SameExtension(const QString& first, const QString& second)
{
    return first.compare(second, Qt::CaseInsensitive) == 0;
}
