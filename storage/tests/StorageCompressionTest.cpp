// The chunk coder: stored, halved and coded chunks, and a decoder that refuses damaged chunks.
#include "StorageChecker.h"

#include "qzstorage/DataStorage.h"

#include "qzshared/QzStatus.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <array>

namespace {

// The using declarations make the protected static coder functions _Pack and _Unpack callable from
// the tests.
class Coder : public CDataStorage {
public:
    using CDataStorage::_Pack;
    using CDataStorage::_Unpack;
};

struct Packed {
    uint16_t word = 0;
    QByteArray data;
};

// The dictionary starts zeroed on each call. The chunk word's low 13 bits give the data length and
// its top three bits carry flags. For example, "0123456789" gives the word 0x800A and 10 bytes of
// data.
Packed Pack(const QByteArray& input)
{
    std::array<uint16_t, 4096> dictionary{};
    uint8_t output[4096];
    Packed packed;
    EXPECT_EQ(Coder::_Pack(dictionary.data(), reinterpret_cast<const uint8_t*>(input.constData()),
                           uint32_t(input.size()), output, &packed.word),
              QZ_S_OK);
    packed.data = QByteArray(reinterpret_cast<const char*>(output), packed.word & 0x1FFF);
    return packed;
}

// out is written only when decoding succeeds, so a refused chunk leaves it as it was.
int32_t Unpack(const Packed& packed, QByteArray* out)
{
    uint8_t output[4096];
    uint32_t length = 0;
    const int32_t status =
        Coder::_Unpack(reinterpret_cast<const uint8_t*>(packed.data.constData()), packed.word, output, &length);
    if (status == QZ_S_OK)
        *out = QByteArray(reinterpret_cast<const char*>(output), int(length));
    return status;
}

// The generator is seeded, so each seed gives the same bytes on every run.
QByteArray Random(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Raw UTF-16 code units in host byte order, two bytes per character.
QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

TEST(StorageCompression, ChunkWordsForStoredHalvedAndCodedChunks)
{
    QString latin;
    for (int i = 0; i < 2048; ++i)
        latin.append(QChar(char16_t(0x41 + (i * i) % 150)));
    QString highOnly;
    for (int i = 0; i < 2048; ++i)
        highOnly.append(QChar(char16_t(((i * 31) % 251 + 1) << 8)));
    const QByteArray randomHalf = Random(2048, 7);
    QByteArray randomLatin;
    for (char byte : randomHalf)
        randomLatin.append(byte).append('\0');

    struct Case {
        const char* what;
        QByteArray input;
        uint16_t flags;        // expected high bits of the chunk word
        int storedLength;      // expected length for stored chunks, -1 when coded
    } cases[] = {
        {"ten bytes", "0123456789", 0x8000, 10},
        {"random", Random(4096, 1), 0x8000, 4096},
        {"random halved", randomLatin, 0x8000 | 0x6000, 2048},
        {"latin text", Utf16(latin), 0x6000, -1},
        {"high bytes", Utf16(highOnly), 0x2000, -1},
        {"zeros", QByteArray(4096, '\0'), 0x6000, -1},
        {"run", QByteArray(4000, 'x'), 0x0000, -1},
    };
    for (const Case& c : cases) {
        const Packed packed = Pack(c.input);
        EXPECT_EQ(packed.word & 0xE000, c.flags) << c.what;
        // The length is checked only for stored chunks; coded lengths vary.
        if (c.storedLength >= 0) {
            EXPECT_EQ(packed.word & 0x1FFF, c.storedLength) << c.what;
        }
        QByteArray decoded;
        ASSERT_EQ(Unpack(packed, &decoded), QZ_S_OK) << c.what;
        EXPECT_EQ(decoded, c.input) << c.what;
    }
}

TEST(StorageCompression, RunsAndPatternsBecomeTheirItems)
{
    // Two long runs under one control word: 40 = 5 + 16 * 1 + 19 and 100 = 1 + 16 * 5 + 19.
    const Packed run = Pack(QByteArray(40, 'x') + QByteArray(100, 'y'));
    // Word 8 has no flags set and a length of 8, so 140 input bytes become eight bytes of coded
    // data.
    EXPECT_EQ(run.word, 8);
    EXPECT_EQ(run.data, QByteArray("\x00\xC0\x15\x01x\x11\x05y", 8));
    // Text repeated at a distance becomes a pattern that the decoder copies back.
    const QByteArray text = QByteArray("the quick brown fox jumps over the lazy dog; ").repeated(20);
    const Packed packed = Pack(text);
    // The text is 45 characters repeated 20 times, 900 bytes, and must pack to fewer than 225
    // bytes.
    EXPECT_LT(packed.data.size(), text.size() / 4);
    QByteArray decoded;
    ASSERT_EQ(Unpack(packed, &decoded), QZ_S_OK);
    EXPECT_EQ(decoded, text);
}

TEST(StorageCompression, RandomInputsRoundTrip)
{
    QRandomGenerator random(99);
    for (int round = 0; round < 300; ++round) {
        // There are 300 rounds, with sizes from 1 to 4096 and an alphabet of 1 to 6 letters,
        // seeded so that each run repeats.
        const int size = 1 + random.bounded(4096);
        QByteArray input(size, '\0');
        const int alphabet = 1 + random.bounded(6);
        for (char& byte : input)
            byte = char('a' + random.bounded(alphabet));
        const Packed packed = Pack(input);
        EXPECT_LE(packed.data.size(), 4096);
        QByteArray decoded;
        ASSERT_EQ(Unpack(packed, &decoded), QZ_S_OK);
        ASSERT_EQ(decoded, input);
        // The independent decoder of the format checker agrees.
        QByteArray framed(2, '\0');
        // The checker's decoder takes the chunk word little-endian in front of the data.
        framed[0] = char(packed.word & 0xFF);
        framed[1] = char(packed.word >> 8);
        QByteArray checked;
        ASSERT_TRUE(DecodeCompressedBody(framed + packed.data, &checked));
        ASSERT_EQ(checked, input);
    }
}

TEST(StorageCompression, DecoderRefusesDamagedChunks)
{
    struct Case {
        const char* what;
        uint16_t word;
        QByteArray data;
    } cases[] = {
        {"chunk word 0", 0x0000, ""},
        {"stored beyond 4096", 0x8000 | 4097, QByteArray(4097, 'a')},
        {"halved stored beyond 2048", 0xA000 | 2049, QByteArray(2049, 'a')},
        {"half a control word", 0x0001, "\x80"},
        {"item cut short", 0x0003, QByteArray("\x00\x80\x10", 3)},
        {"pattern before the start", 0x0004, QByteArray("\x00\x80\x30\x00", 4)},
        {"long run past 4096", 0x0005, QByteArray("\x00\x80\x1F\xFF" "a", 5)},
        {"halved run past 2048", 0x2005, QByteArray("\x00\x80\x1F\x7F" "a", 5)},
    };
    for (const Case& c : cases) {
        QByteArray out;
        // Every damaged case must be refused with QZ_E_FAIL, never read past its data or written
        // past the output.
        EXPECT_EQ(Unpack({c.word, c.data}, &out), QZ_E_FAIL) << c.what;
    }
    // A control word at the end that governs nothing is tolerated.
    QByteArray out;
    // Word 20 declares 20 bytes of data: a zero control word, sixteen literal 'a' bytes and a
    // trailing zero control word.
    EXPECT_EQ(Unpack({20, QByteArray(2, '\0') + QByteArray(16, 'a') + QByteArray(2, '\0')}, &out), QZ_S_OK);
    EXPECT_EQ(out, QByteArray(16, 'a'));
}

TEST(StorageCompression, DecoderSurvivesRandomChunks)
{
    QRandomGenerator random(4242);
    const Packed good = Pack(QByteArray("abcabcabcabcabcabc and more text, more text, more text ").repeated(30));
    for (int round = 0; round < 3000; ++round) {
        Packed chunk;
        // Odd rounds overwrite a few random bytes of a good chunk. Even rounds use a random word
        // with data as long as its low 13 bits say, up to 8191 bytes.
        if (round % 2) {
            chunk = good;
            for (int i = 0; i < 1 + random.bounded(6); ++i)
                chunk.data[random.bounded(int(chunk.data.size()))] = char(random.bounded(256));
        } else {
            chunk.word = uint16_t(random.bounded(0x10000));
            chunk.data = Random(chunk.word & 0x1FFF, quint32(round));
        }
        QByteArray out;
        const int32_t status = Unpack(chunk, &out);
        // A damaged chunk may decode or be refused, but the result is never another status and
        // never more than 4096 bytes.
        EXPECT_TRUE(status == QZ_S_OK || status == QZ_E_FAIL);
        EXPECT_LE(out.size(), 4096);
    }
}
