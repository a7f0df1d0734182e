// Flash movies built byte by byte: a bit writer for the packed fields, tags, actions and the movie header.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace scanner_test {

class CSwfBitWriter {
public:
    CSwfBitWriter& U8(uint8_t value);
    CSwfBitWriter& U16(uint16_t value);
    CSwfBitWriter& U32(uint32_t value);
    CSwfBitWriter& Bytes(const QByteArray& bytes);
    CSwfBitWriter& String(const QByteArray& text);  // with its terminating zero
    // The value's low count bits, highest first.
    CSwfBitWriter& Bits(uint32_t value, int count);
    CSwfBitWriter& Align();
    // A rectangle of four 15-bit coordinates and a matrix with only a translation.
    CSwfBitWriter& Rect();
    CSwfBitWriter& Matrix();
    QByteArray Data();

private:
    QByteArray m_data;
    uint8_t m_bits = 0;
    int m_bitCount = 0;
};

// A tag with its short header, or the long form (length 63 and a 32-bit length).
QByteArray SwfTag(uint16_t code, const QByteArray& body, bool longForm = false);
// An action record: codes of 0x80 and above carry a 16-bit length.
QByteArray SwfAction(uint8_t code, const QByteArray& body = QByteArray());
// The header ("FWS", or "CWS" with the body compressed), the frame rectangle, rate and count, the tags and End.
QByteArray SwfMovie(uint8_t version, const QByteArray& tags, bool compressed = false);

}  // namespace scanner_test
