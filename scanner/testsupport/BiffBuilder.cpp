/*
 * Encodes BIFF records as byte arrays for tests. Each builder lays out its body little-endian and
 * passes it to BiffRecord, which puts the two-byte type and two-byte body length in front. Cell
 * records share a six-byte prefix from Cell: row, column and a fixed 16-bit value. Callers join
 * the returned records into a stream, with BiffBof first and BiffEof last.
 */
#include "BiffBuilder.h"

#include <QtEndian>

#include <bit>

namespace scanner_test {

QByteArray U16Bytes(uint16_t value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray U32Bytes(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

namespace {

QByteArray Cell(uint16_t row, uint16_t column)
{
    return U16Bytes(row) + U16Bytes(column) + U16Bytes(15);
}

}  // namespace

QByteArray BiffRecord(uint16_t type, const QByteArray& body)
{
    // Bodies must stay within 65535 bytes, because the length field is the body size cast to 16
    // bits.
    return U16Bytes(type) + U16Bytes(uint16_t(body.size())) + body;
}

QByteArray BiffBof(uint16_t subType, uint16_t type)
{
    // The BOF body is 16 bytes: a fixed 16-bit value, the sub-type, then twelve zero bytes.
    return BiffRecord(type, U16Bytes(0x0600) + U16Bytes(subType) + QByteArray(12, '\0'));
}

QByteArray BiffEof()
{
    return BiffRecord(0x000A, QByteArray());
}

QByteArray BiffNumber(uint16_t row, uint16_t column, double value)
{
    QByteArray bits(8, '\0');
    // The double's bit pattern is stored as a little-endian 64-bit integer. For example, 1.0
    // becomes the bytes 00 00 00 00 00 00 F0 3F.
    qToLittleEndian(std::bit_cast<uint64_t>(value), bits.data());
    return BiffRecord(0x0203, Cell(row, column) + bits);
}

QByteArray BiffRk(uint16_t row, uint16_t column, uint32_t rk)
{
    return BiffRecord(0x027E, Cell(row, column) + U32Bytes(rk));
}

QByteArray BiffMulRk(uint16_t row, uint16_t firstColumn, const std::vector<uint32_t>& rks)
{
    QByteArray body = U16Bytes(row) + U16Bytes(firstColumn);
    for (uint32_t rk : rks)
        body += U16Bytes(15) + U32Bytes(rk);
    // The record ends with the last column, firstColumn + count - 1. For example, three values
    // starting at column 2 end at column 4.
    body += U16Bytes(uint16_t(firstColumn + rks.size() - 1));
    return BiffRecord(0x00BD, body);
}

QByteArray BiffLabelSst(uint16_t row, uint16_t column, uint32_t index)
{
    return BiffRecord(0x00FD, Cell(row, column) + U32Bytes(index));
}

QByteArray BiffLabel(uint16_t row, uint16_t column, const QByteArray& text)
{
    return BiffRecord(0x0204, Cell(row, column) + U16Bytes(uint16_t(text.size())) + text);
}

QByteArray BiffSst(const std::vector<QByteArray>& strings)
{
    // Two 32-bit counts, both set to the number of strings.
    QByteArray body = U32Bytes(uint32_t(strings.size())) + U32Bytes(uint32_t(strings.size()));
    // Each string is a 16-bit character count, one zero byte, then its 8-bit characters.
    for (const QByteArray& text : strings)
        body += U16Bytes(uint16_t(text.size())) + QByteArray(1, '\0') + text;
    return BiffRecord(0x00FC, body);
}

}  // namespace scanner_test
