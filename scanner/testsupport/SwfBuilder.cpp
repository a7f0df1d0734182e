/*
 * Builds SWF movies for tests with a bit writer that packs bits most significant first and pads to
 * a byte boundary before each byte-wide write. SwfTag and SwfAction wrap bodies in tag and action
 * headers. SwfMovie puts the tags after a rectangle and two 16-bit fields, ends them with tag 0,
 * then prefixes signature, version and total length, compressing the body with zlib when asked.
 */
#include "SwfBuilder.h"

#include <QtEndian>

#include <zlib.h>

namespace scanner_test {

CSwfBitWriter& CSwfBitWriter::U8(uint8_t value)
{
    Align();
    m_data += char(value);
    return *this;
}

CSwfBitWriter& CSwfBitWriter::U16(uint16_t value)
{
    // Multi-byte values go out low byte first.
    return U8(uint8_t(value)).U8(uint8_t(value >> 8));
}

CSwfBitWriter& CSwfBitWriter::U32(uint32_t value)
{
    return U16(uint16_t(value)).U16(uint16_t(value >> 16));
}

CSwfBitWriter& CSwfBitWriter::Bytes(const QByteArray& bytes)
{
    Align();
    m_data += bytes;
    return *this;
}

CSwfBitWriter& CSwfBitWriter::String(const QByteArray& text)
{
    return Bytes(text + QByteArray(1, '\0'));
}

CSwfBitWriter& CSwfBitWriter::Bits(uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        // Bits are taken from bit count - 1 downwards, and each full byte is flushed at once.
        m_bits = uint8_t((m_bits << 1) | ((value >> i) & 1));
        if (++m_bitCount == 8) {
            m_data += char(m_bits);
            m_bits = 0;
            m_bitCount = 0;
        }
    }
    return *this;
}

CSwfBitWriter& CSwfBitWriter::Align()
{
    // Pads with zero bits; with 3 bits pending, 5 zeros complete the byte.
    if (m_bitCount)
        Bits(0, 8 - m_bitCount);
    return *this;
}

CSwfBitWriter& CSwfBitWriter::Rect()
{
    Align();
    // The 5-bit field gives 15 bits for each of the four coordinates; 5 + 60 = 65 bits pad out to
    // 9 bytes.
    Bits(15, 5);
    for (uint32_t coordinate : {0u, 11000u, 0u, 8000u})
        Bits(coordinate, 15);
    return Align();
}

CSwfBitWriter& CSwfBitWriter::Matrix()
{
    Align();
    Bits(0, 1).Bits(0, 1).Bits(8, 5).Bits(20, 8).Bits(0xF0, 8);
    return Align();
}

QByteArray CSwfBitWriter::Data()
{
    Align();
    return m_data;
}

QByteArray SwfTag(uint16_t code, const QByteArray& body, bool longForm)
{
    CSwfBitWriter tag;
    // The short form holds lengths up to 62 in the low 6 bits, and 63 there marks a 32-bit length
    // after it; code 1 with 70 bytes gives 0x007F, then 70.
    if (longForm || body.size() >= 63)
        tag.U16(uint16_t(code << 6 | 63)).U32(uint32_t(body.size()));
    else
        tag.U16(uint16_t(code << 6 | body.size()));
    return tag.Bytes(body).Data();
}

QByteArray SwfAction(uint8_t code, const QByteArray& body)
{
    CSwfBitWriter action;
    action.U8(code);
    // Only codes of 0x80 and above carry a length and a body; below that the body is dropped.
    if (code >= 0x80)
        action.U16(uint16_t(body.size())).Bytes(body);
    return action.Data();
}

QByteArray SwfMovie(uint8_t version, const QByteArray& tags, bool compressed)
{
    const QByteArray body = CSwfBitWriter().Rect().U16(12 << 8).U16(1).Bytes(tags).Bytes(SwfTag(0, {})).Data();
    QByteArray header(compressed ? "CWS" : "FWS");
    header += char(version);
    header.append(4, '\0');
    // The length counts the 8-byte header plus the uncompressed body, even when the body is
    // compressed.
    qToLittleEndian(uint32_t(8 + body.size()), header.data() + 4);
    if (!compressed)
        return header + body;
    uLongf packedSize = compressBound(uLong(body.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(body.constData()),
             uLong(body.size()));
    packed.resize(qsizetype(packedSize));
    return header + packed;
}

}  // namespace scanner_test
