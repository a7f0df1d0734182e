/*
 * Extracts the text of a compound-format Word document into a target file as two-byte characters.
 * ExtractWordDocumentText checks the file type with GuessWordFileType, reads the WordDocument
 * stream through CfbReader and hands it to CWordConversion. Run reads the header at the start of
 * that stream and chooses between one contiguous run of characters and a piece table. Each piece
 * is written through WriteTextPiece: one-byte text is decoded from the ANSI code page and widened,
 * while two-byte text is copied. Encryption is reported separately from other failures.
 */
#include "qzcatalog/WordText.h"

#include "qzcatalog/CfbReader.h"
#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/CodePage.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace {

// The WordDocument stream must hold at least the larger of these two sizes, 4096 bytes, before any
// header field is read. That keeps every fixed offset Run reads inside the stream; the highest is
// 0x1A6 plus four.
constexpr uint32_t kMinWordDocument = 4096;
constexpr uint32_t kFibBytes = 768;
// Bits of the 16-bit status field at 0x0A, tested by Run.
constexpr uint16_t kFastSaved = 0x0004;
constexpr uint16_t kEncrypted = 0x0100;
constexpr uint16_t kWhichTable = 0x0200;
// In version 8 piece descriptors, this bit marks one-byte text whose stream offset is the rest of
// the value halved.
constexpr uint32_t kCompressedPiece = 0x40000000u;

uint16_t U16(const uint8_t* at) { return qFromLittleEndian<uint16_t>(at); }
uint32_t U32(const uint8_t* at) { return qFromLittleEndian<uint32_t>(at); }

bool StartsWith(const uint8_t* head, size_t length, const char* bytes, size_t count)
{
    // False when fewer than count bytes were read, so a short file never matches a longer
    // signature.
    return length >= count && std::memcmp(head, bytes, count) == 0;
}

// One conversion: the document's stream, its version and character width, and what has been written.
class CWordConversion {
public:
    // The stream and the target are both held by reference, so they must outlive the conversion.
    CWordConversion(const QByteArray& document, QIODevice& target) : m_document(document), m_target(target) {}

    // Set by Run when the status field carries the encrypted bit; the caller reads it after Run to
    // tell encryption apart from other failures.
    bool encrypted = false;

    // True when the text was written (or the document has none).
    bool Run(const CfbReader& reader)
    {
        const auto* fib = Bytes(m_document);
        // Versions below 6 are not converted, including the -1 returned for small nFib values.
        m_version = GetWordVersionFromFib(fib);
        if (m_version < 6)
            return false;
        const uint16_t status = U16(fib + 0x0A);
        if (status & kEncrypted) {
            encrypted = true;
            return false;
        }
        // Version 8 keeps its piece table in a separate stream, 1Table or 0Table depending on the
        // status bit. Its offset and length come from the header at 0x1A2 and 0x1A6.
        if (m_version == 8) {
            const QString name = (status & kWhichTable) ? QStringLiteral("1Table") : QStringLiteral("0Table");
            const uint32_t entry = reader.FindRootStream(name);
            QByteArray table;
            if (entry == CfbReader::kNoEntry || reader.ReadStream(entry, table) != CfbReader::kRead)
                return false;
            return PieceTable(table, U32(fib + 0x1A2), U32(fib + 0x1A6));
        }
        // For versions 6 and 7, only these four identifiers mark two-byte text; any other
        // identifier means one byte per character.
        const uint16_t ident = U16(fib);
        m_wide = ident == 0x8098 || ident == 0x8099 || ident == 0xA697 || ident == 0xA699;
        // A fast-saved file keeps its piece table inside the document stream itself, located by
        // the fields at 0x160 and 0x164.
        if (status & kFastSaved)
            return PieceTable(m_document, U32(fib + 0x160), U32(fib + 0x164));
        // Otherwise the text is one run starting at the offset stored at 0x18. Its length is the
        // sum of the eight 32-bit counts at 0x34, 0x38, ..., 0x50, added in 64 bits so the sum
        // cannot wrap.
        uint64_t characters = 0;
        for (uint32_t at = 0x34; at <= 0x50; at += 4)
            characters += U32(fib + at);
        return Piece(U32(fib + 0x18), characters, m_wide);
    }

private:
    static const uint8_t* Bytes(const QByteArray& data) { return reinterpret_cast<const uint8_t*>(data.constData()); }

    // The piece table at offset within stream: records of type 0 (one byte), 1 (skipped by its 16-bit
    // length) and 2 (the table of character positions and piece descriptors).
    bool PieceTable(const QByteArray& stream, uint32_t offset, uint32_t length)
    {
        // The table must lie wholly inside its stream; the sum is taken in 64 bits, so offset
        // 0xFFFFFFF0 with length 0x20 is rejected rather than wrapping.
        const auto size = uint64_t(stream.size());
        if (uint64_t(offset) + length > size)
            return false;
        const uint8_t* data = Bytes(stream) + offset;
        uint64_t at = 0;
        while (at < length) {
            const uint8_t type = data[at++];
            if (type == 0) {
                at += 1;
            } else if (type == 1) {
                if (at + 2 > length)
                    return false;
                at += 2 + U16(data + at);
            } else if (type == 2) {
                if (at + 4 > length)
                    return false;
                uint32_t tableBytes = U32(data + at);
                // Before version 8, only the low 16 bits hold the table size.
                if (m_version < 8)
                    tableBytes &= 0xFFFF;
                at += 4;
                if (tableBytes < 4 || at + tableBytes > length)
                    return false;
                // After the four-byte size, a table of n pieces holds n+1 four-byte positions and
                // n eight-byte descriptors, 12n+4 bytes in all. A size of 40 therefore gives
                // (40-4)/12 = 3 pieces. Only the first type-2 record is used.
                return Pieces(data + at, (tableBytes - 4) / 12);
            } else {
                return false;
            }
        }
        return true;  // no table: no text
    }

    bool Pieces(const uint8_t* table, uint32_t count)
    {
        // Descriptors follow the count+1 character positions. Piece i spans positions i to i+1,
        // and its stream offset is the 32-bit value two bytes into its descriptor.
        const uint8_t* descriptors = table + 4 * (uint64_t(count) + 1);
        for (uint32_t i = 0; i < count; ++i) {
            const auto start = int32_t(U32(table + 4 * i));
            const auto end = int32_t(U32(table + 4 * (i + 1)));
            // Positions are read as signed and must not decrease, so a negative or shrinking span
            // rejects the whole table.
            if (start < 0 || end < start)
                return false;
            const uint32_t fc = U32(descriptors + 8 * i + 2);
            bool ok;
            // For version 8, fc 0x40000800 clears the flag to 0x800 and halves it, giving offset
            // 0x400 with one-byte characters; without the flag, fc is the offset of two-byte
            // characters. Earlier versions use the width that Run set.
            if (m_version == 8)
                ok = (fc & kCompressedPiece) ? Piece((fc & ~kCompressedPiece) / 2, uint32_t(end - start), false)
                                             : Piece(fc, uint32_t(end - start), true);
            else
                ok = Piece(fc, uint32_t(end - start), m_wide);
            if (!ok)
                return false;
        }
        return true;
    }

    // Characters at a stream offset; the whole text read stays within the stream's size.
    bool Piece(uint64_t offset, uint64_t characters, bool wide)
    {
        // m_read totals the bytes of all pieces, so the checks bound the whole text as well as
        // this piece. For example, 100 two-byte characters add 200 bytes, and the total may exceed
        // neither the stream size nor twice the text unit limit.
        const uint64_t bytes = characters * (wide ? 2 : 1);
        const auto size = uint64_t(m_document.size());
        m_read += bytes;
        if (offset + bytes > size || m_read > size || m_read > 2 * qzInputLimits().textUnits)
            return false;
        return WriteTextPiece(m_target, m_document.constData() + offset, size_t(bytes), wide);
    }

    const QByteArray& m_document;
    QIODevice& m_target;
    // Stays -1 until Run sets it from the header.
    int m_version = -1;
    // Character width for versions 6 and 7; version 8 takes the width from each descriptor
    // instead.
    bool m_wide = false;
    uint64_t m_read = 0;
};

}  // namespace

// Maps the nFib field at offset 2 to a version: below 101 gives -1, 101 and 102 give 6, and 105
// and above give 8. For 103 and 104, a charset of 0 at 0x14 gives 7 and a charset of 256 gives 6;
// otherwise byte 5 decides, with 0xE0 giving 7 and anything else 6.
int GetWordVersionFromFib(const uint8_t* fib)
{
    const uint16_t nFib = U16(fib + 2);
    if (nFib < 101)
        return -1;
    if (nFib <= 102)
        return 6;
    if (nFib <= 104) {
        const uint16_t charset = U16(fib + 0x14);
        if (charset == 0)
            return 7;
        return charset == 256 || fib[5] != 0xE0 ? 6 : 7;
    }
    return 8;
}

int GuessWordFileType(QIODevice& file, uint64_t size)
{
    // The buffer is zeroed, then filled with up to eight bytes. A failed read returns -1, which is
    // clamped to 0 so every signature check fails.
    uint8_t head[8] = {};
    if (!file.seek(0))
        return QZ_WORD_UNKNOWN;
    const auto length = size_t(std::max<qint64>(file.read(reinterpret_cast<char*>(head), sizeof head), 0));
    // Each older format needs a minimum file size as well as its leading bytes.
    if (size >= 128 && StartsWith(head, length, "\x31\xBE\x00\x00\x00\xAB", 6))
        return QZ_WORD_DOS;
    if (size >= 384
        && (StartsWith(head, length, "\x9B\xA5\x21\x00", 4) || StartsWith(head, length, "\xDB\xA5\x2D\x00", 4)))
        return QZ_WORD_WIN12;
    if (StartsWith(head, length, "\xFE\x37\x00\x1C\x00\x00", 6)
        || StartsWith(head, length, "\xFE\x37\x00\x23\x00\x00", 6))
        return QZ_WORD_MAC45;
    // Compound documents: whole sectors, or one or two extra bytes left by faulty mail programs.
    const uint64_t extra = size % 512;
    // With 1536 as the floor, a remainder of 1 or 2 after whole 512-byte sectors is accepted only
    // when the size modulo 3 differs from it. So 2049 (remainder 1, 2049 % 3 = 0) passes, while
    // 1537 (remainder 1, 1537 % 3 = 1) fails.
    const bool sized = size >= 1536 && (extra == 0 || ((extra == 1 || extra == 2) && size % 3 != extra));
    if (sized && StartsWith(head, length, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return QZ_WORD_COMPOUND;
    return QZ_WORD_UNKNOWN;
}

bool WriteTextPiece(QIODevice& target, const char* bytes, size_t count, bool wide)
{
    // Two-byte text goes out as stored, so an odd byte count cannot hold whole characters and
    // fails.
    if (wide) {
        if (count % 2)
            return false;
        return target.write(bytes, qint64(count)) == qint64(count);
    }
    // One-byte text is decoded with the ANSI code page and written as little-endian 16-bit units,
    // so the target receives 16-bit units from both paths.
    const QString text = DecodeCodePage(bytes, count, QZ_CP_ANSI);
    QByteArray utf16(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<uint16_t>(text[i].unicode(), utf16.data() + 2 * i);
    // Succeeds only when every byte is written.
    return target.write(utf16) == utf16.size();
}

int32_t ExtractWordDocumentText(const QString& sourcePath, const QString& targetPath)
{
    QFile source;
    if (!OpenRegularFile(source, sourcePath))
        return QZ_E_FAIL;
    // Only compound documents are converted; the older formats that GuessWordFileType recognizes
    // fail here.
    if (GuessWordFileType(source, uint64_t(source.size())) != QZ_WORD_COMPOUND)
        return QZ_E_FAIL;
    QFile target(targetPath);
    // The target is opened and truncated before the stream is read, so a later failure leaves it
    // empty or partly written.
    if (!target.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return QZ_E_FAIL;

    CfbReader reader;
    QByteArray document;
    if (reader.Open(&source) != CfbReader::kRead)
        return QZ_E_FAIL;
    const uint32_t entry = reader.FindRootStream(QStringLiteral("WordDocument"));
    // A missing, unreadable or short WordDocument stream fails before any header field is read.
    if (entry == CfbReader::kNoEntry || reader.ReadStream(entry, document) != CfbReader::kRead
        || document.size() < qsizetype(std::max(kMinWordDocument, kFibBytes)))
        return QZ_E_FAIL;
    CWordConversion conversion(document, target);
    const bool converted = conversion.Run(reader);
    // Encryption is checked before the result, because Run also returns false for encrypted
    // documents.
    if (conversion.encrypted)
        return QZ_E_FILE_ENCRYPTED;
    return converted ? QZ_S_OK : QZ_E_FAIL;
}
