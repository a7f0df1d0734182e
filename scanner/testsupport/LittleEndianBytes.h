// Appends little-endian integers to a byte array: the common step of the archive builders of the tests.
#pragma once

#include "qzshared/ByteOrder.h"

#include <QByteArray>

#include <cstdint>

namespace scanner_test {

inline void Put16(QByteArray& out, uint16_t value)
{
    uint8_t bytes[2];
    qz::StoreLE<uint16_t>(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

inline void Put32(QByteArray& out, uint32_t value)
{
    uint8_t bytes[4];
    qz::StoreLE<uint32_t>(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

inline void Put64(QByteArray& out, uint64_t value)
{
    Put32(out, uint32_t(value));
    Put32(out, uint32_t(value >> 32));
}

} // namespace scanner_test
