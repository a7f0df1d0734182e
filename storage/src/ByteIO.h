// Little-endian field-by-field serialisation of the records of a storage file.
#pragma once

#include <cstdint>
#include <cstring>

namespace qzstorage {

// Writes each value least significant byte first through a cursor that only moves forward; nothing
// checks bounds, so the caller must size the buffer for every field it writes.
class CByteWriter {
public:
    explicit CByteWriter(uint8_t* buffer) : m_at(buffer) {}
    void U8(uint8_t value) { *m_at++ = value; }
    void U16(uint16_t value) { Put(value, 2); }
    void U32(uint32_t value) { Put(value, 4); }
    void U64(uint64_t value) { Put(value, 8); }
    void Bytes(const void* data, size_t count)
    {
        // A zero count skips memcpy, so data may be null for an empty field.
        if (count)
            std::memcpy(m_at, data, count);
        m_at += count;
    }

private:
    // Emits the lowest `bytes` bytes of value, lowest first: 0x1234 with 2 bytes gives 0x34 then
    // 0x12, and higher bits are dropped.
    void Put(uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            *m_at++ = static_cast<uint8_t>(value >> (8 * i));
    }
    uint8_t* m_at;
};

class CByteReader {
public:
    explicit CByteReader(const uint8_t* buffer) : m_at(buffer) {}
    uint8_t U8() { return *m_at++; }
    uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
    uint64_t U64() { return Get(8); }
    void Bytes(void* data, size_t count)
    {
        if (count)
            std::memcpy(data, m_at, count);
        m_at += count;
    }

private:
    // Rebuilds the value lowest byte first: 0x34 then 0x12 gives 0x1234. Each byte is widened to
    // 64 bits before shifting, so shifts up to 56 keep every bit.
    uint64_t Get(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(*m_at++) << (8 * i);
        return value;
    }
    const uint8_t* m_at;
};

// Uses the same byte order as CByteReader::U16 but needs no cursor, so a field can be read or
// patched in place.
inline uint16_t LoadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline void StoreU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace qzstorage
