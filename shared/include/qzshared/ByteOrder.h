// Little-endian fields of stored records at any byte address (records in files are unaligned).
#pragma once

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qz {

template <typename T>
inline T LoadLE(const uint8_t* at)
{
    return qFromLittleEndian<T>(at);
}

template <typename T>
inline void StoreLE(uint8_t* at, T value)
{
    qToLittleEndian<T>(value, at);
}

inline void LoadUnits(const uint8_t* at, char16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        units[i] = LoadLE<uint16_t>(at + 2 * i);
}

inline void StoreUnits(uint8_t* at, const char16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        StoreLE<uint16_t>(at + 2 * i, units[i]);
}

// Writes fields one after the other; the caller sized the buffer for the record.
class CByteWriter {
public:
    explicit CByteWriter(uint8_t* buffer) : m_at(buffer) {}
    void U8(uint8_t value) { *m_at++ = value; }
    void U16(uint16_t value) { Put(value); }
    void U32(uint32_t value) { Put(value); }
    void U64(uint64_t value) { Put(value); }
    void Bytes(const void* data, size_t count)
    {
        if (count)
            std::memcpy(m_at, data, count);
        m_at += count;
    }

private:
    template <typename T>
    void Put(T value)
    {
        StoreLE<T>(m_at, value);
        m_at += sizeof(T);
    }
    uint8_t* m_at;
};

// Reads fields one after the other; the caller checked that the record lies in the buffer.
class CByteReader {
public:
    explicit CByteReader(const uint8_t* buffer) : m_at(buffer) {}
    uint8_t U8() { return *m_at++; }
    uint16_t U16() { return Get<uint16_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    void Bytes(void* data, size_t count)
    {
        if (count)
            std::memcpy(data, m_at, count);
        m_at += count;
    }

private:
    template <typename T>
    T Get()
    {
        const T value = LoadLE<T>(m_at);
        m_at += sizeof(T);
        return value;
    }
    const uint8_t* m_at;
};

}  // namespace qz
