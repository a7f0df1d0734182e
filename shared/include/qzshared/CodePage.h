// Turning 8-bit text of scanned files into UTF-16 by code page, and the test for UTF-16 text.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Code page numbers the scanner's parameter block and readers use.
constexpr uint32_t QZ_CP_ANSI = 0;       // UTF-8 when the bytes are valid UTF-8, else Windows-1252
constexpr uint32_t QZ_CP_OEM = 1;        // CP850
constexpr uint32_t QZ_CP_MAC = 2;        // Macintosh Roman
constexpr uint32_t QZ_CP_SYMBOL = 42;    // taken as Latin-1
constexpr uint32_t QZ_CP_UTF7 = 65000;
constexpr uint32_t QZ_CP_UTF8 = 65001;

// The bytes as UTF-16 by code page; any number not listed above is read as QZ_CP_ANSI.
// Bytes that do not decode become U+FFFD.
QString DecodeCodePage(const char* bytes, size_t length, uint32_t codePage);
inline QString DecodeCodePage(const QByteArray& bytes, uint32_t codePage)
{
    return DecodeCodePage(bytes.constData(), static_cast<size_t>(bytes.size()), codePage);
}

// Windows-1252; the five unassigned bytes keep their C1 control code points.
QString DecodeWindows1252(const char* bytes, size_t length);

// The bytes in a Windows code page given by its number (1250, 1251, 932...; 65001 UTF-8); a number the
// system cannot convert is read as Windows-1252.
QString DecodeWindowsCodePage(const QByteArray& bytes, uint32_t codePage);

// Whether the bytes look like UTF-16 little-endian text: a byte-order mark FF FE says yes, a reversed one
// FE FF says no; otherwise a statistical test over the units (few distinct high bytes, many zero high bytes
// or high bytes that vary far less than the low bytes, and no NUL unit in the middle of the text).
bool IsTextUnicode(const char* bytes, size_t length);
