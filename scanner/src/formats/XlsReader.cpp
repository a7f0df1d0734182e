/*
 * Turns an Excel workbook into one text per worksheet, held as UTF-16 strings that callers read by
 * index. Convert takes the Workbook or Book stream from a compound file, or else reads the file
 * itself as a bare record stream. WalkRecords splits the stream into records, joins a shared
 * string table with its continuations and passes each record to OnRecord. A worksheet BOF starts a
 * new sheet text, and cell records append to the latest sheet through AddCellText: tab-separated
 * within a row, with a line break between rows. Shared strings live only for one conversion, and a
 * failed walk also clears the sheets.
 */
#include "qzcatalog/XlsReader.h"

#include "qzcatalog/CfbReader.h"
#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/CodePage.h"
#include "qzshared/QzStatus.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint16_t kBof8 = 0x0809;
constexpr uint16_t kBof4 = 0x0409;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kNumber2 = 0x0003;
constexpr uint16_t kLabel2 = 0x0004;
// Sheet type, in a BOF record's second 16-bit field, that marks a worksheet.
constexpr uint16_t kWorksheet = 0x10;
// BIFF8 records are at most 8224 bytes; longer ones are skipped.
constexpr uint32_t kMaxRecord = 8224;

uint16_t U16(const uint8_t* at) { return qFromLittleEndian<uint16_t>(at); }
uint32_t U32(const uint8_t* at) { return qFromLittleEndian<uint32_t>(at); }

double F64(const uint8_t* at)
{
    return std::bit_cast<double>(qFromLittleEndian<uint64_t>(at));
}

double RkValue(uint32_t rk)
{
    // With bit 1 set, the value is a signed integer in the top 30 bits, so 402 (100 << 2 | 2)
    // gives 100. With bit 1 clear, the top 30 bits become the high bits of a double whose low 32
    // bits are zero. Bit 0 then scales by 0.01, so 403 gives 1.0.
    double value = (rk & 2) ? double(int32_t(rk) >> 2) : std::bit_cast<double>(uint64_t(rk & ~3u) << 32);
    if (rk & 1)
        value *= 0.01;
    return value;
}

}  // namespace

CXlsReader::CXlsReader(uint32_t codePage) : m_codePage(codePage) {}

bool CXlsReader::OpenFile()
{
    return OpenRegularFile(m_source, m_sourcePath);
}

uint32_t CXlsReader::GetSheetTextLength(int index) const
{
    // Length in UTF-16 units; an index out of range gives 0.
    return index >= 0 && index < GetSheetCount() ? uint32_t(m_sheets[size_t(index)].size()) : 0;
}

int32_t CXlsReader::GetSheetText(int index, char16_t* buffer, uint32_t bufferSize, uint32_t& read) const
{
    // Copies at most bufferSize units with no terminator, and read reports how many. A short
    // buffer yields truncated text, which the caller can detect against GetSheetTextLength. An
    // out-of-range index copies nothing and still returns success.
    read = std::min(bufferSize, GetSheetTextLength(index));
    if (read)
        std::memcpy(buffer, m_sheets[size_t(index)].utf16(), size_t(read) * 2);
    return QZ_S_OK;
}

int CXlsReader::ReadCompoundFile(QByteArray& workbook)
{
    CfbReader reader;
    // When the source is not open, null is passed and whatever status Open gives is returned.
    const int status = reader.Open(m_source.isOpen() ? &m_source : nullptr);
    if (status != CfbReader::kRead)
        return status;
    // A BIFF8 "Workbook" is read before a BIFF5 "Book" that older programs write beside it for their readers.
    for (const char* name : {"Workbook", "Book"})
        for (uint32_t child : reader.Children(reader.Root())) {
            // Only direct children of the root are searched, and every child is checked for
            // Workbook before any is checked for Book.
            const CfbReader::Entry& entry = reader.Entries()[child];
            if (entry.type == CfbReader::kStream && entry.name == QLatin1String(name))
                return reader.ReadStream(child, workbook);
        }
    // A compound file with neither stream gets its own status, which Convert treats as an empty
    // workbook.
    return kNoWorkbookStream;
}

int32_t CXlsReader::Convert()
{
    QByteArray stream;
    const int status = ReadCompoundFile(stream);
    // This case ends with success and no sheets.
    if (status == kNoWorkbookStream)
        return QZ_S_OK;
    if (status != CfbReader::kRead) {
        // Not a compound document: a bare BIFF stream, read up to the stream limit.
        if (!m_source.isOpen() || !m_source.seek(0))
            return QZ_E_FAIL;
        // At most compoundStreamBytes are read, so only the leading part of a larger file is
        // walked.
        const uint64_t bytes = std::min<uint64_t>(qzInputLimits().compoundStreamBytes, uint64_t(m_source.size()));
        stream = m_source.read(qint64(bytes));
    }
    const int32_t result = WalkRecords(stream);
    // Shared strings are dropped even on success; sheets are kept only when the walk succeeded.
    m_sharedStrings.clear();
    if (result != QZ_S_OK)
        m_sheets.clear();
    return result;
}

int32_t CXlsReader::WalkRecords(const QByteArray& stream)
{
    const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
    const auto size = uint64_t(stream.size());
    QByteArray body;
    bool started = false;
    uint64_t at = 0;
    // Each record is a 16-bit type and a 16-bit length followed by that many body bytes. A record
    // cut off by the end of the stream ends the walk without error.
    while (at + 4 <= size) {
        const uint16_t type = U16(data + at);
        const uint32_t length = U16(data + at + 2);
        at += 4;
        if (at + length > size)
            break;
        const uint64_t bodyAt = at;
        at += length;
        // Leading zero-length records are passed over; the first record with a body must be a BOF,
        // or the stream fails.
        if (!started && length != 0) {
            if (type != kBof8 && type != kBof4)
                return QZ_E_FAIL;
            started = true;
        }
        // A FILEPASS record anywhere reports encryption at once, and Convert then discards the
        // sheets read so far.
        if (type == kFilePass)
            return QZ_E_FILE_ENCRYPTED;
        // Because the length field is 16 bits, this skips records of 8225 to 65535 bytes without
        // reading them.
        if (length > kMaxRecord)
            continue;
        body = stream.mid(qsizetype(bodyAt), length);
        // A plain record is a single piece whose end is its length. The SST case adds one end per
        // continuation, so 8224 bytes followed by 100 more gives ends {8224, 8324}.
        m_pieceEnds.assign(1, length);
        if (type == kSst) {
            // Gather the continuation records: the table is read as one, with the end of every piece noted.
            const uint64_t cap = qzInputLimits().excelSharedStringBytes;
            while (at + 4 <= size && U16(data + at) == kContinue) {
                const uint32_t more = U16(data + at + 2);
                // Joining stops at a continuation that would pass the stream end or the shared
                // string cap. That record is then read as a record of its own, which OnRecord
                // ignores.
                if (at + 4 + more > size || uint64_t(body.size()) + more > cap)
                    break;
                body.append(stream.constData() + at + 4, more);
                m_pieceEnds.push_back(uint32_t(body.size()));
                at += 4 + more;
            }
        }
        // A zero byte follows the body but is excluded from the length handed to OnRecord.
        body.append('\0');
        OnRecord(type, reinterpret_cast<const uint8_t*>(body.constData()), uint32_t(body.size() - 1));
    }
    // A stream with no record carrying a body fails.
    return started ? QZ_S_OK : QZ_E_FAIL;
}

QString CXlsReader::Decode(const uint8_t* bytes, uint32_t count) const
{
    return DecodeCodePage(reinterpret_cast<const char*>(bytes), count, m_codePage);
}

void CXlsReader::AddNumber(uint32_t row, double value)
{
    // Numbers become text with up to ten significant digits: 1/3 gives 0.3333333333, and 1e15
    // gives 1e+15.
    AddCellText(row, QString::asprintf("%.10g", value));
}

void CXlsReader::OnRecord(uint16_t type, const uint8_t* body, uint32_t length)
{
    // Every cell record starts with its row in the first 16 bits, which AddCellText uses to choose
    // separators. Each case first checks that the body is long enough for the fields it reads.
    switch (type) {
    case kBof8:
    case kBof4:
        // Only a BOF whose sheet type is worksheet opens a new text; cells before the first
        // worksheet are dropped by AddCellText.
        if (length >= 4 && U16(body + 2) == kWorksheet)
            m_sheets.emplace_back();
        break;
    case kSst:
        ReadSharedStrings(body, length);
        break;
    case kLabelSst:
        if (length >= 10) {
            // The shared string index follows the row, the column and one more 16-bit field; an
            // index beyond the table is ignored.
            const uint32_t index = U32(body + 6);
            if (index < uint32_t(m_sharedStrings.size()))
                AddCellText(U16(body), m_sharedStrings[qsizetype(index)]);
        }
        break;
    case kNumber:
        if (length >= 14)
            AddNumber(U16(body), F64(body + 6));
        break;
    case kRk:
        if (length >= 10)
            AddNumber(U16(body), RkValue(U32(body + 6)));
        break;
    case kMulRk:
        // After the row and first column come six-byte entries, each a 16-bit field plus an RK
        // value, then two trailing bytes. A body of 18 bytes therefore holds (18-6)/6 = 2 values.
        if (length >= 6)
            for (uint32_t i = 0; i < (length - 6) / 6; ++i)
                AddNumber(U16(body), RkValue(U32(body + 4 + 6 * i + 2)));
        break;
    case kLabel:
        // The stated character count is capped to the bytes actually present.
        if (length >= 8)
            AddCellText(U16(body), Decode(body + 8, std::min<uint32_t>(U16(body + 6), length - 8)));
        break;
    case kNumber2:
        // These older records put the value and the length byte one byte later, at offset 7.
        if (length >= 15)
            AddNumber(U16(body), F64(body + 7));
        break;
    case kLabel2:
        if (length >= 8)
            AddCellText(U16(body), Decode(body + 8, std::min<uint32_t>(body[7], length - 8)));
        break;
    default:
        break;
    }
}

void CXlsReader::ReadSharedStrings(const uint8_t* body, uint32_t length)
{
    // A new table replaces any earlier one; a body shorter than its eight-byte header leaves the
    // table empty.
    m_sharedStrings.clear();
    if (length < 8)
        return;
    // The loop is bounded by both the string count at offset 4 and the body length, so a count
    // larger than the data stops at the last whole header.
    const uint32_t count = U32(body + 4);
    uint64_t units = 0;
    uint32_t at = 8;
    // The piece ends rise, so the end of the piece holding a position is found by bisection.
    auto nextPieceEnd = [this](uint32_t position) {
        // upper_bound finds the first end strictly past the position, and past the last piece the
        // final end is used. With ends {8224, 8324}, position 8220 gives 8224 and 8300 gives 8324.
        const auto end = std::upper_bound(m_pieceEnds.begin(), m_pieceEnds.end(), position);
        return end == m_pieceEnds.end() ? m_pieceEnds.back() : *end;
    };
    for (uint32_t i = 0; i < count && at + 3 <= length; ++i) {
        uint32_t characters = U16(body + at);
        const uint8_t flags = body[at + 2];
        at += 3;
        uint32_t runs = 0;
        uint32_t phonetic = 0;
        // Flag 0x08 adds a 16-bit run count and flag 0x04 a 32-bit extra size. Both are skipped
        // after the characters, at four bytes per run.
        if (flags & 0x08) {
            if (at + 2 > length)
                return;
            runs = U16(body + at);
            at += 2;
        }
        if (flags & 0x04) {
            if (at + 4 > length)
                return;
            phonetic = U32(body + at);
            at += 4;
        }
        uint32_t width = (flags & 0x01) ? 2 : 1;
        QString text;
        while (characters > 0) {
            const uint32_t end = std::min(nextPieceEnd(at), length);
            // take is limited to whole characters before the piece end. For example, 6 two-byte
            // characters starting at 8220 with end 8224 take 2 now and 4 after the break.
            const uint32_t take = std::min(characters, (end - at) / width);
            if (width == 2)
                for (uint32_t c = 0; c < take; ++c)
                    text.append(QChar(U16(body + at + 2 * c)));
            else
                text.append(Decode(body + at, take));
            at += take * width;
            characters -= take;
            if (characters == 0)
                break;
            // The characters go on in the next piece, which starts with a flags byte for their width.
            at = end;
            // A string cut off at the body end ends the whole table; the strings read before it
            // are kept.
            if (at >= length)
                return;
            width = (body[at++] & 0x01) ? 2 : 1;
        }
        units += uint64_t(text.size());
        // The cap counts two bytes per unit across all strings. Reaching it stops reading with the
        // earlier strings kept, and later indexes into the table are then ignored.
        if (2 * units > qzInputLimits().excelSharedStringBytes)
            return;
        m_sharedStrings.append(text);
        // The skipped formatting data is clamped to the body end, so the next header fails the
        // loop test instead of being read past the body.
        at = uint32_t(std::min<uint64_t>(uint64_t(at) + 4ull * runs + phonetic, length));
    }
}

void CXlsReader::AddCellText(uint32_t row, const QString& text)
{
    // Cells that arrive before any worksheet BOF have no sheet and are dropped.
    if (m_sheets.empty())
        return;
    QString& sheet = m_sheets.back();
    // A changed row starts with CRLF, and a cell in the same row gets a tab unless it is the
    // sheet's first text. So a second cell in row 3 adds a tab and its text, and a following cell
    // in row 4 adds CRLF and its text.
    const QString separator = row != m_lastRow ? QStringLiteral("\r\n")
                              : sheet.isEmpty() ? QString()
                                                : QStringLiteral("\t");
    // m_textUnits counts across all sheets. A cell that would pass the limit is dropped whole and
    // leaves m_lastRow unchanged, so a later, smaller cell may still fit.
    if (m_textUnits + uint64_t(separator.size() + text.size()) > qzInputLimits().textUnits)
        return;
    m_textUnits += uint64_t(separator.size() + text.size());
    sheet += separator + text;
    m_lastRow = row;
}
