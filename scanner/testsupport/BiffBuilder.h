// BIFF records of Excel workbooks, built byte by byte.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace scanner_test {

QByteArray U16Bytes(uint16_t value);
QByteArray U32Bytes(uint32_t value);

QByteArray BiffRecord(uint16_t type, const QByteArray& body);
// Start of file (0x0809, or 0x0409 for BIFF4) with its sub-type: 0x05 globals, 0x10 worksheet, 0x20 chart.
QByteArray BiffBof(uint16_t subType, uint16_t type = 0x0809);
QByteArray BiffEof();
QByteArray BiffNumber(uint16_t row, uint16_t column, double value);
QByteArray BiffRk(uint16_t row, uint16_t column, uint32_t rk);
QByteArray BiffMulRk(uint16_t row, uint16_t firstColumn, const std::vector<uint32_t>& rks);
QByteArray BiffLabelSst(uint16_t row, uint16_t column, uint32_t index);
QByteArray BiffLabel(uint16_t row, uint16_t column, const QByteArray& text);
// A shared-string table of 8-bit strings in one record.
QByteArray BiffSst(const std::vector<QByteArray>& strings);

}  // namespace scanner_test
