/*
 * Builds Word test files byte by byte: little-endian values written into fixed buffers, a
 * WordDocument stream with a few header fields set, a piece table, and the compound file that
 * holds the streams.
 */
#include "WordBuilder.h"

#include "CompoundFileWriter.h"

#include <QtEndian>

namespace scanner_test {

// Overwrites bytes in place and never grows data, so at plus the value's width must lie within its
// size.
void PutU16(QByteArray& data, qsizetype at, uint16_t value)
{
    qToLittleEndian(value, data.data() + at);
}

void PutU32(QByteArray& data, qsizetype at, uint32_t value)
{
    qToLittleEndian(value, data.data() + at);
}

QByteArray WordDocumentStream(uint16_t ident, uint16_t nFib, uint16_t status, qsizetype size)
{
    // Every byte not set below stays zero; size must be at least 12 to reach the status at offset
    // 0x0A.
    QByteArray stream(size, '\0');
    PutU16(stream, 0, ident);
    PutU16(stream, 2, nFib);
    PutU16(stream, 0x0A, status);
    return stream;
}

QByteArray WordPieceTable(const std::vector<uint32_t>& positions, const std::vector<uint32_t>& filePositions)
{
    QByteArray table("\x01\x03\x00xyz", 6);  // property record: skipped
    QByteArray pieces;
    for (uint32_t position : positions) {
        pieces.append(4, '\0');
        PutU32(pieces, pieces.size() - 4, position);
    }
    for (uint32_t filePosition : filePositions) {
        pieces.append(8, '\0');
        // Each descriptor is 8 zero bytes with the file position at bytes 2 to 5, so size minus 6
        // is the new descriptor's offset 2.
        PutU32(pieces, pieces.size() - 6, filePosition);
    }
    // The length counts positions and descriptors together: 3 positions and 2 descriptors give 12
    // + 16 = 28.
    table += '\x02';
    table.append(4, '\0');
    PutU32(table, table.size() - 4, uint32_t(pieces.size()));
    return table + pieces;
}

QByteArray WordFile(const QByteArray& document, const std::vector<std::pair<QString, QByteArray>>& streams)
{
    CCompoundFileWriter writer;
    writer.AddStream(QStringLiteral("WordDocument"), document);
    for (const auto& [name, data] : streams)
        writer.AddStream(name, data);
    return writer.Build();
}

}  // namespace scanner_test
