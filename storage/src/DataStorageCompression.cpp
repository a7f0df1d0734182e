// The chunk coder of compressed bodies: an optional halving of UTF-16 text, then a run-length and dictionary
// coder whose items are grouped under 16-bit control words (a 1 bit announces a command, a 0 bit a literal).
#include "qzstorage/DataStorage.h"

#include "qzshared/ByteOrder.h"
#include "StorageHandle.h"

#include "qzshared/QzStatus.h"

#include <cstring>

using qz::LoadLE;
using qz::StoreLE;

namespace {

// Chunks of up to 18 bytes are copied as they are and marked stored, before any halving is tried.
constexpr uint32_t kStoredLimit = 18;     // chunks this short are stored as they are
constexpr uint32_t kHalvingMinimum = 36;  // shorter chunks are never halved
// A long run keeps run - 19 in 12 bits (a low nibble and a whole byte), so the longest run is 19 +
// 4095 = 4114.
constexpr uint32_t kMaxRun = 4114;
// A long match keeps its length less 16 in one byte, so the longest is 16 + 255 = 271.
constexpr uint32_t kMaxMatch = 271;
// The distance less 3 is kept in 12 bits, so a match may start at most 3 + 4095 = 4098 bytes back.
constexpr uint32_t kMaxOffset = 4098;
// Coding gives up, and the chunk is stored instead, once the output grows past the coded size less
// this margin.
constexpr uint32_t kGiveUpMargin = 48;

// Keeps the bytes of one parity when every byte of the other parity is 0; returns the chunk word bits.
uint16_t Halve(const uint8_t* input, uint32_t length, uint8_t* half)
{
    // Odd lengths, and lengths of 36 or less, are never halved; the 0 returned tells the caller to
    // code the input itself.
    if (length <= kHalvingMinimum || length % 2)
        return 0;
    bool highZero = true;
    bool lowZero = true;
    // Even positions hold the low bytes of little-endian 16-bit units: for 'A',0,'B',0 every odd
    // byte is 0, so highZero holds and the even bytes are kept.
    for (uint32_t i = 0; i < length; i += 2) {
        lowZero = lowZero && input[i] == 0;
        highZero = highZero && input[i + 1] == 0;
    }
    if (!highZero && !lowZero)
        return 0;
    // When both parities are all zero, highZero wins and the even bytes are kept.
    const uint32_t keep = highZero ? 0 : 1;
    for (uint32_t i = 0; i < length / 2; ++i)
        half[i] = input[2 * i + keep];
    return highZero ? (QZ_CHUNK_HALVED | QZ_CHUNK_LOW_BYTES) : QZ_CHUNK_HALVED;
}

}  // namespace

// dictionary is a 4096-entry table, indexed by a 12-bit hash of three bytes, that holds positions
// in the coded data; a position taken from it is used only after its bytes compare equal. On
// success chunkWord holds the output length and the flag bits.
int32_t CDataStorage::_Pack(uint16_t* dictionary, const uint8_t* input, uint32_t length, uint8_t* output,
                            uint16_t* chunkWord)
{
    if (length == 0 || length > QZ_CHUNK_SIZE)
        return QZ_E_FAIL;
    if (length <= kStoredLimit) {
        std::memcpy(output, input, length);
        *chunkWord = static_cast<uint16_t>(length | QZ_CHUNK_STORED);
        return QZ_S_OK;
    }
    uint8_t half[QZ_CHUNK_SIZE / 2];
    const uint16_t halving = Halve(input, length, half);
    const uint8_t* source = halving ? half : input;
    const uint32_t size = halving ? length / 2 : length;
    // With size 100 the limit is 52. With size 48 or less the limit is 0, and since out starts at
    // 2 the first check stores the chunk, so such chunks, halved or not, are never coded.
    const uint32_t limit = size > kGiveUpMargin ? size - kGiveUpMargin : 0;

    uint32_t controlAt = 0;
    // The first two bytes are kept for the first control word, which is written once 16 items sit
    // under it or at the end.
    uint32_t out = 2;
    uint16_t control = 0;
    uint32_t items = 0;
    uint32_t anchor = 0;
    while (anchor < size) {
        if (out > limit) {
            std::memcpy(output, source, size);
            *chunkWord = static_cast<uint16_t>(size | QZ_CHUNK_STORED | halving);
            return QZ_S_OK;
        }
        if (items == 16) {
            StoreLE<uint16_t>(output + controlAt, control);
            controlAt = out;
            out += 2;
            control = 0;
            items = 0;
        }
        ++items;
        // Each item shifts the word left, so after 16 items the first one lands in bit 15, the bit
        // the decoder reads first.
        control = static_cast<uint16_t>(control << 1);

        const uint8_t byte = source[anchor];
        uint32_t run = 1;
        while (anchor + run < size && source[anchor + run] == byte && run < kMaxRun)
            ++run;
        // Runs of 3 or more become commands, and a run is taken in preference to a dictionary
        // match at the same place.
        if (run >= 3) {
            control |= 1;
            // A short run is one byte, run - 3 (high nibble 0, kind 0), then the value: a run of 5
            // gives 0x02 and the byte.
            if (run <= 18) {
                output[out++] = static_cast<uint8_t>(run - 3);
            } else {
                const uint32_t count = run - 19;
                output[out++] = static_cast<uint8_t>(0x10 | (count & 0x0F));
                output[out++] = static_cast<uint8_t>(count >> 4);
            }
            output[out++] = byte;
            anchor += run;
            continue;
        }
        if (size - anchor >= 3) {
            const uint32_t b0 = source[anchor], b1 = source[anchor + 1], b2 = source[anchor + 2];
            const uint32_t hash = ((((b0 & 15) << 8) | b1) ^ ((b0 >> 4) | (b2 << 4))) & 0x0FFF;
            const uint32_t candidate = dictionary[hash];
            // The slot takes the current position whether or not a match follows.
            dictionary[hash] = static_cast<uint16_t>(anchor);
            if (candidate < anchor && anchor - candidate <= kMaxOffset) {
                uint32_t match = 0;
                // A match ends before anchor, so the copied bytes and their source never overlap
                // here.
                while (anchor + match < size && candidate + match < anchor && match < kMaxMatch
                       && source[candidate + match] == source[anchor + match])
                    ++match;
                if (match >= 3) {
                    const uint32_t offset = anchor - candidate - 3;
                    control |= 1;
                    // A short match puts its length, 3 to 15, in the high nibble, above kinds 0 to
                    // 2: a match of 7 at distance 40 has offset 37 = 0x25 and is written as 0x75,
                    // 0x02.
                    if (match <= 15) {
                        output[out++] = static_cast<uint8_t>((match << 4) | (offset & 0x0F));
                        output[out++] = static_cast<uint8_t>(offset >> 4);
                    } else {
                        // Matches of 16 or more are kind 2, with the length less 16 in a third
                        // byte.
                        output[out++] = static_cast<uint8_t>(0x20 | (offset & 0x0F));
                        output[out++] = static_cast<uint8_t>(offset >> 4);
                        output[out++] = static_cast<uint8_t>(match - 16);
                    }
                    anchor += match;
                    continue;
                }
            }
        }
        // A literal leaves its control bit at 0.
        output[out++] = byte;
        ++anchor;
    }
    if (out > limit) {
        std::memcpy(output, source, size);
        *chunkWord = static_cast<uint16_t>(size | QZ_CHUNK_STORED | halving);
        return QZ_S_OK;
    }
    // A last word with fewer than 16 items is shifted up so its first item still sits in bit 15:
    // with 3 items it is shifted by 13. The low bits left unused are never read, since decoding
    // stops at the coded length, which counts the control words and carries no stored bit.
    StoreLE<uint16_t>(output + controlAt, static_cast<uint16_t>(control << (16 - items)));
    *chunkWord = static_cast<uint16_t>(out | halving);
    return QZ_S_OK;
}

// Decodes one chunk as _Pack wrote it and reports the expanded length; an item that would run past
// the input or the chunk's capacity, or copy from before the output's start, fails.
int32_t CDataStorage::_Unpack(const uint8_t* input, uint16_t chunkWord, uint8_t* output, uint32_t* outputLength)
{
    const uint32_t length = chunkWord & QZ_CHUNK_WORD_LENGTH;
    const bool halved = chunkWord & QZ_CHUNK_HALVED;
    // Halved data doubles when it is expanded, so it may fill only half of the chunk.
    const uint32_t capacity = halved ? QZ_CHUNK_SIZE / 2 : QZ_CHUNK_SIZE;
    if (length == 0)
        return QZ_E_FAIL;
    uint32_t out = 0;
    if (chunkWord & QZ_CHUNK_STORED) {
        if (length > capacity)
            return QZ_E_FAIL;
        std::memcpy(output, input, length);
        out = length;
    } else {
        uint32_t in = 0;
        uint16_t control = 0;
        int bits = 0;
        while (in < length) {
            // A control word is read whenever the last one's 16 bits are used up; fewer than 2
            // bytes left at that point fails.
            if (bits == 0) {
                if (length - in < 2)
                    return QZ_E_FAIL;
                control = LoadLE<uint16_t>(input + in);
                in += 2;
                bits = 16;
                continue;
            }
            const bool command = control & 0x8000;
            control = static_cast<uint16_t>(control << 1);
            --bits;
            if (!command) {
                if (out >= capacity)
                    return QZ_E_FAIL;
                output[out++] = input[in++];
                continue;
            }
            // The high nibble names the item: 0 a short run, 1 a long run, 2 a long match, 3 to 15
            // a short match of that length.
            const uint32_t kind = input[in] >> 4;
            const uint32_t low = input[in] & 0x0F;
            // Kinds 1 and 2 take three bytes, all other commands two.
            const uint32_t itemLength = (kind == 1 || kind == 2) ? 3 : 2;
            if (length - in < itemLength)
                return QZ_E_FAIL;
            const uint8_t second = input[in + 1];
            const uint8_t third = itemLength == 3 ? input[in + 2] : 0;
            in += itemLength;
            if (kind <= 1) {
                const uint32_t count = kind == 0 ? low + 3 : low + 16u * second + 19;
                const uint8_t value = kind == 0 ? second : third;
                if (count > capacity - out)
                    return QZ_E_FAIL;
                std::memset(output + out, value, count);
                out += count;
            } else {
                const uint32_t count = kind == 2 ? third + 16u : kind;
                // The 12 bits of offset plus 3 give the distance back, from 3 to 4098.
                const uint32_t offset = low + 16u * second + 3;
                if (offset > out || count > capacity - out)
                    return QZ_E_FAIL;
                // Byte by byte: a pattern may reach into the bytes it produces.
                for (uint32_t i = 0; i < count; ++i, ++out)
                    output[out] = output[out - offset];
            }
        }
    }
    if (halved) {
        const bool lowBytes = chunkWord & QZ_CHUNK_LOW_BYTES;
        // Going from the last byte down, byte i is read before positions 2i and 2i + 1, both at or
        // above i, are written.
        for (uint32_t i = out; i-- > 0;) {
            const uint8_t byte = output[i];
            output[2 * i] = lowBytes ? byte : 0;
            output[2 * i + 1] = lowBytes ? 0 : byte;
        }
        // The halved capacity keeps the doubled length within QZ_CHUNK_SIZE.
        out *= 2;
    }
    *outputLength = out;
    return QZ_S_OK;
}
