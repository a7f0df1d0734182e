// The plain text of Word 6, Word 7 and Word 97 and later documents (compound documents): the text pieces of
// the "WordDocument" stream written as UTF-16LE, without byte-order mark or terminator.
#pragma once

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>

// File kinds by their first bytes.
enum QZE_WordFileType : int {
    QZ_WORD_UNKNOWN = -1,
    QZ_WORD_DOS = 0,
    QZ_WORD_WIN12 = 2,
    QZ_WORD_MAC45 = 5,
    QZ_WORD_COMPOUND = 6,
};

// 0 with the text written to the target (created or truncated), 0xA000000C for an encrypted document,
// 0x80004005 for any other failure (the target may then hold part of the text).
int32_t ExtractWordDocumentText(const QString& sourcePath, const QString& targetPath);

// The kind of the file of the given size, from its first bytes (read from its start).
int GuessWordFileType(QIODevice& file, uint64_t size);

// The Word version (6, 7 or 8) from a file information block of at least 0x20 bytes; -1 below Word 6.
int GetWordVersionFromFib(const uint8_t* fib);

// Writes one part of the text: 16-bit text as it is (false for an odd byte count), 8-bit text turned into
// UTF-16LE by the "ANSI" code page.
bool WriteTextPiece(QIODevice& target, const char* bytes, size_t count, bool wide);
