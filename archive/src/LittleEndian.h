// Little-endian loads and stores at any byte address, for the records that the archive keeps in files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzarchive {

template <typename T>
inline void StoreLE(uint8_t* at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

template <typename T>
inline T LoadLE(const uint8_t* at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(value);
}

inline void StoreUnits(uint8_t* at, const char16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        StoreLE<uint16_t>(at + 2 * i, units[i]);
}

inline void LoadUnits(const uint8_t* at, char16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        units[i] = LoadLE<uint16_t>(at + 2 * i);
}

}  // namespace qzarchive
