// Word documents built byte by byte: a file information block, piece tables and the compound document.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace scanner_test {

void PutU16(QByteArray& data, qsizetype at, uint16_t value);
void PutU32(QByteArray& data, qsizetype at, uint32_t value);

// A "WordDocument" stream of size bytes that starts with a file information block.
QByteArray WordDocumentStream(uint16_t ident, uint16_t nFib, uint16_t status, qsizetype size = 4096);

// A piece table: a property record (type 1) and the table (type 2) with character positions and, per piece,
// a descriptor holding its file position.
QByteArray WordPieceTable(const std::vector<uint32_t>& positions, const std::vector<uint32_t>& filePositions);

// The compound document with the "WordDocument" stream and the other streams given.
QByteArray WordFile(const QByteArray& document, const std::vector<std::pair<QString, QByteArray>>& streams = {});

}  // namespace scanner_test
