/*
 * Turns a Flash movie into a small HTML page. Convert reads the whole movie into m_movie,
 * inflating it with zlib when it is compressed, then walks its tags, writing text from text and
 * edit fields as paragraphs and link-like strings found in action code as anchors. All reads go
 * through the cursor m_pos, bounded by m_limit; a read past the limit sets m_overrun, which the
 * loops check, so damaged data stops the parsing. Handlers narrow m_limit to the current tag or
 * action record and set it back afterwards. Fonts defined earlier map glyph indexes to character
 * codes for later text tags.
 */
#include "qzcatalog/SwfConverter.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"

#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <zlib.h>

namespace {

// The signature, version byte and declared length that open each movie.
constexpr uint32_t kHeaderBytes = 8;

enum Tag : uint16_t {
    kEnd = 0,
    kDefineButton = 7,
    kDefineFont = 10,
    kDefineText = 11,
    kDoAction = 12,
    kDefineFontInfo = 13,
    kPlaceObject2 = 26,
    kDefineText2 = 33,
    kDefineButton2 = 34,
    kDefineEditText = 37,
    kDefineSprite = 39,
    kDefineFont2 = 48,
    kDoInitAction = 59,
    kDefineFontInfo2 = 62,
};

enum Action : uint8_t {
    kGetUrl = 0x83,
    kConstantPool = 0x88,
    kPush = 0x96,
};

const char* const kLinkEndings[] = {"htm", "html", "swf", "jpg", "jpeg", "gif", "mp3", "wav", "cfm"};

bool EndsWithAny(const QByteArray& text, const QStringList& endings)
{
    for (const QString& ending : endings)
        if (text.toLower().endsWith(ending.toLower().toUtf8()))
            return true;
    return false;
}

}  // namespace

void CSwfConverter::WriteByte(char byte)
{
    m_out->putChar(byte);
}

void CSwfConverter::WriteString(const QByteArray& text)
{
    m_out->write(text);
}

qint64 CSwfConverter::ReadBytes(char* data, qint64 count)
{
    return m_in->read(data, count);
}

bool CSwfConverter::Convert(const QString& inPath, const QString& outPath)
{
    QFile in;
    QFile out;
    // "-" reads from standard input, and an empty or "-" output path writes to standard output;
    // both are opened before either result is checked.
    const bool inOpen = inPath == QLatin1String("-") ? in.open(stdin, QIODevice::ReadOnly) : OpenRegularFile(in, inPath);
    const bool toStdout = outPath.isEmpty() || outPath == QLatin1String("-");
    const bool outOpen = toStdout ? out.open(stdout, QIODevice::WriteOnly)
                                  : (out.setFileName(outPath), out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    return inOpen && outOpen && Convert(in, out);
}

bool CSwfConverter::Convert(QIODevice& in, QIODevice& out)
{
    m_in = &in;
    m_out = &out;
    // Reset for each conversion, so that fonts and the overrun flag of an earlier movie do not
    // carry over.
    m_fonts.clear();
    m_overrun = false;
    if (!Load())
        return false;
    WriteString("<html>\n<head>\n");
    // From version 6 on, glyphs are written as UTF-8 (see WriteGlyph), so only those pages declare
    // that charset.
    if (m_version >= 6)
        WriteString("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n");
    WriteString("<title></title>\n</head>\n<body>\n");
    // The page is closed even when the walk overran; the return value then reports failure.
    const bool walked = WalkTags(false);
    WriteString("</body>\n</html>\n");
    m_movie.clear();
    return walked;
}

bool CSwfConverter::Load()
{
    char header[kHeaderBytes];
    if (ReadBytes(header, kHeaderBytes) != kHeaderBytes)
        return false;
    const QByteArray signature(header, 3);
    if (signature != "FWS" && signature != "CWS")
        return false;
    m_version = uchar(header[3]);
    const uint32_t declared = qFromLittleEndian<uint32_t>(header + 4);
    // The declared length counts the header itself, so less than 8 bytes cannot be valid.
    if (declared < kHeaderBytes)
        return false;
    // The declared length is held to the movie limit; a longer movie is read up to it.
    const uint64_t length = std::min<uint64_t>(declared, qzInputLimits().swfBytes);
    m_movie = QByteArray(header, kHeaderBytes);
    if (signature == "FWS") {
        // Read in parts, so that a false length allocates no more than the file holds.
        char part[65536];
        while (uint64_t(m_movie.size()) < length) {
            const uint64_t wanted = std::min<uint64_t>(sizeof part, length - uint64_t(m_movie.size()));
            const qint64 read = ReadBytes(part, qint64(wanted));
            if (read <= 0)
                return false;
            m_movie.append(part, read);
        }
    } else if (!Inflate(length)) {
        return false;
    }
    // The frame rectangle, the frame rate and the frame count come before the tags.
    m_pos = kHeaderBytes;
    // The limit is the size actually read, which is shorter than declared when a compressed stream
    // ended early.
    m_limit = uint64_t(m_movie.size());
    SkipRect();
    Skip(4);
    return !m_overrun;
}

bool CSwfConverter::Inflate(uint64_t length)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    char input[65536];
    char output[65536];
    int result = Z_OK;
    // The output room of each round is capped to what is left of the length, so m_movie never
    // grows past it. Example: length 100000 after 65536 bytes leaves room for 34464.
    while (result == Z_OK && uint64_t(m_movie.size()) < length) {
        if (stream.avail_in == 0) {
            const qint64 read = ReadBytes(input, sizeof input);
            // Input that runs out leaves the result at Z_OK; success then depends on the length
            // having been reached.
            if (read <= 0)
                break;
            stream.next_in = reinterpret_cast<Bytef*>(input);
            stream.avail_in = uInt(read);
        }
        stream.next_out = reinterpret_cast<Bytef*>(output);
        stream.avail_out = uInt(std::min<uint64_t>(sizeof output, length - uint64_t(m_movie.size())));
        const uInt room = stream.avail_out;
        result = inflate(&stream, Z_NO_FLUSH);
        // The room minus what is left of it is what inflate produced this round.
        m_movie.append(output, qsizetype(room - stream.avail_out));
    }
    inflateEnd(&stream);
    // Complete when the stream ended or the movie reached its length; a stream that ends early leaves a
    // shorter movie, one whose data runs out or is damaged fails.
    return result == Z_STREAM_END || (result == Z_OK && uint64_t(m_movie.size()) == length);
}

bool CSwfConverter::Has(uint64_t count)
{
    // Once set, the overrun flag makes every later check fail, so reads after it yield zero or
    // empty values.
    if (m_overrun || m_pos + count > m_limit) {
        m_overrun = true;
        return false;
    }
    return true;
}

uint8_t CSwfConverter::U8()
{
    Align();
    // Past the limit the read yields 0 and marks the overrun.
    return Has(1) ? uint8_t(m_movie[qsizetype(m_pos++)]) : 0;
}

uint16_t CSwfConverter::U16()
{
    // Read in its own statement so that the low byte comes first; within one expression the order
    // of the two reads is not fixed. Bytes 0x34 0x12 give 0x1234.
    const uint16_t low = U8();
    return uint16_t(low | (U8() << 8));
}

uint32_t CSwfConverter::U32()
{
    const uint32_t low = U16();
    return low | (uint32_t(U16()) << 16);
}

void CSwfConverter::Skip(uint64_t count)
{
    Align();
    if (Has(count))
        m_pos += count;
}

QByteArray CSwfConverter::String()
{
    Align();
    const qsizetype start = qsizetype(m_pos);
    // The string ends at the first NUL after the cursor; none at all, or one at or past the limit,
    // is an overrun and gives an empty string.
    const qsizetype end = m_movie.indexOf('\0', start);
    if (end < 0 || uint64_t(end) >= m_limit) {
        m_overrun = true;
        return QByteArray();
    }
    m_pos = uint64_t(end) + 1;
    return m_movie.mid(start, end - start);
}

// The next count bits, the first one highest; of more than 32 bits only the last 32 are kept.
uint32_t CSwfConverter::Bits(int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        // A new byte is loaded only when the last one is used up, and its bits are taken from the
        // highest down. Example: from byte 0xB0, 3 bits give binary 101, that is 5, and 5 bits
        // stay.
        if (m_bitCount == 0) {
            if (!Has(1))
                return 0;
            m_bitBuffer = uint8_t(m_movie[qsizetype(m_pos++)]);
            m_bitCount = 8;
        }
        --m_bitCount;
        value = (value << 1) | ((m_bitBuffer >> m_bitCount) & 1);
    }
    return value;
}

int32_t CSwfConverter::SignedBits(int count)
{
    const uint32_t value = Bits(count);
    // Sign extension: with count 5, the value 0x1F has its top bit set and becomes 0xFFFFFFFF,
    // that is -1.
    if (count > 0 && count < 32 && (value & (1u << (count - 1))))
        return int32_t(value | ~((1u << count) - 1));
    return int32_t(value);
}

void CSwfConverter::SkipRect()
{
    Align();
    // The first 5 bits give the width of each of the four coordinates that follow.
    const int bits = int(Bits(5));
    Bits(bits * 4);  // the four coordinates, not needed
    Align();
}

void CSwfConverter::SkipMatrix()
{
    Align();
    // Two optional pairs, each present when its flag bit is 1 and each with its own 5-bit width,
    // then the pair that is always there.
    if (Bits(1)) {
        const int bits = int(Bits(5));
        Bits(bits), Bits(bits);
    }
    if (Bits(1)) {
        const int bits = int(Bits(5));
        Bits(bits), Bits(bits);
    }
    const int bits = int(Bits(5));
    Bits(bits), Bits(bits);
    Align();
}

void CSwfConverter::SkipColorTransform()
{
    Align();
    const bool add = Bits(1);
    const bool multiply = Bits(1);
    // Four values for each of the two flag bits that is set, all of the same 4-bit width: both set
    // give eight values.
    const int bits = int(Bits(4));
    for (int i = 0; i < 4 * (int(add) + int(multiply)); ++i)
        Bits(bits);
    Align();
}

bool CSwfConverter::WalkTags(bool inSprite)
{
    // The end of this level is fixed on entry; m_limit is narrowed to each tag for its handler and
    // set back before the next header.
    const uint64_t levelEnd = m_limit;
    while (!m_overrun && m_pos + 2 <= levelEnd) {
        m_limit = levelEnd;
        const uint16_t header = U16();
        // The upper 10 bits are the tag code, the low 6 the length, and 63 means a 32-bit length
        // follows. Example: 0x0043 is code 1 with length 3.
        const uint16_t code = header >> 6;
        uint64_t length = header & 63;
        if (length == 63)
            length = U32();
        if (m_overrun || m_pos + length > levelEnd) {
            m_overrun = true;
            break;
        }
        const uint64_t tagEnd = m_pos + length;
        // The end tag stops this level; inside a sprite the outer walk then goes on after the
        // sprite tag.
        if (code == kEnd)
            break;
        m_limit = tagEnd;
        HandleTag(code, inSprite);
        // However far its handler read, the cursor moves to the tag's end.
        m_pos = tagEnd;
        Align();
    }
    m_limit = levelEnd;
    return !m_overrun;
}

void CSwfConverter::HandleTag(uint16_t code, bool inSprite)
{
    switch (code) {
    case kDefineButton: DefineButton(); break;
    case kDefineFont: DefineFont(); break;
    case kDefineText:
    case kDefineText2: DefineText(code == kDefineText2); break;
    case kDoAction: Actions(); break;
    case kDefineFontInfo:
    case kDefineFontInfo2: DefineFontInfo(code == kDefineFontInfo2); break;
    case kPlaceObject2: PlaceObject2(); break;
    case kDefineButton2: DefineButton2(); break;
    case kDefineEditText: DefineEditText(); break;
    case kDefineSprite:
        // Sprites do not nest: one inside a sprite is passed over.
        if (!inSprite) {
            // Four bytes come before the sprite's own tags, which are walked within this tag's
            // limit.
            Skip(4);
            WalkTags(true);
        }
        break;
    case kDefineFont2: DefineFont2(); break;
    case kDoInitAction:
        // Two bytes come before the action code.
        Skip(2);
        Actions();
        break;
    default:
        break;
    }
}

void CSwfConverter::DefineButton()
{
    Skip(2);
    // Button records run until a zero byte, and the actions follow them.
    while (!m_overrun && U8() != 0) {
        Skip(4);  // character id and depth
        SkipMatrix();
    }
    Actions();
}

void CSwfConverter::DefineButton2()
{
    Skip(3);  // button id and menu flag
    // The action offset counts from its own field, so the cursor goes back there before skipping
    // it; zero means no actions.
    const uint64_t offsetAt = m_pos;
    const uint16_t actionOffset = U16();
    if (actionOffset == 0)
        return;
    m_pos = offsetAt;
    Skip(actionOffset);
    const uint64_t tagEnd = m_limit;
    while (!m_overrun) {
        const uint64_t conditionAt = m_pos;
        // Each condition record begins with its size, counted from that same field; size 0 marks
        // the last record.
        const uint16_t size = U16();
        Skip(2);  // conditions
        Actions();
        if (size == 0 || m_overrun)
            break;
        m_limit = tagEnd;
        m_pos = conditionAt;
        Skip(size);
    }
}

void CSwfConverter::DefineFont()
{
    const uint16_t id = U16();
    const uint16_t firstOffset = U16();
    // Each glyph offset takes two bytes, so the first offset halved is the glyph count: 20 gives
    // 10. The codes come later from DefineFontInfo.
    if (!m_overrun)
        m_fonts[id] = Font{false, uint16_t(firstOffset / 2), {}};
}

void CSwfConverter::ReadCodes(Font& font, bool wide, uint32_t count)
{
    font.wideCodes = wide;
    font.codes.clear();
    // A table shorter than count stops at the limit and marks the overrun; the codes read before
    // it stay.
    for (uint32_t i = 0; i < count && Has(wide ? 2 : 1); ++i)
        font.codes.push_back(wide ? U16() : U8());
}

void CSwfConverter::DefineFontInfo(bool withLanguage)
{
    const uint16_t id = U16();
    Skip(U8());  // name
    const uint8_t flags = U8();
    if (withLanguage)
        Skip(1);
    const auto font = m_fonts.find(id);
    if (!m_overrun && font != m_fonts.end())
        ReadCodes(font->second, flags & 0x01, font->second.glyphCount);
}

void CSwfConverter::DefineFont2()
{
    const uint16_t id = U16();
    const uint8_t flags = U8();
    Skip(1);     // language
    Skip(U8());  // name
    const uint16_t glyphs = U16();
    if (m_overrun)
        return;
    Font font{false, glyphs, {}};
    if (glyphs > 0) {
        const bool wideOffsets = flags & 0x08;
        const uint64_t tableAt = m_pos;
        // The offset table is skipped to reach the code table offset after it; that offset counts
        // from the table's start, hence the return to tableAt. Bit 0x08 widens the offsets, bit
        // 0x04 the codes.
        Skip(uint64_t(glyphs) * (wideOffsets ? 4 : 2));
        const uint32_t codeTableOffset = wideOffsets ? U32() : U16();
        m_pos = tableAt;
        Skip(codeTableOffset);
        ReadCodes(font, flags & 0x04, glyphs);
    }
    if (!m_overrun)
        m_fonts[id] = font;
}

void CSwfConverter::WriteGlyph(uint16_t code)
{
    // Before version 6 the code is written as raw bytes, the high one first when it exceeds 255,
    // without HTML escaping.
    if (m_version < 6) {
        if (code > 255)
            WriteByte(char(code >> 8));
        WriteByte(char(code & 0xFF));
        return;
    }
    QByteArray utf8;
    // UTF-8 of one to three bytes: 0xE9 gives C3 A9.
    if (code < 0x80) {
        utf8 += char(code);
    } else if (code < 0x800) {
        utf8 += char(0xC0 | (code >> 6));
        utf8 += char(0x80 | (code & 0x3F));
    } else {
        utf8 += char(0xE0 | (code >> 12));
        utf8 += char(0x80 | ((code >> 6) & 0x3F));
        utf8 += char(0x80 | (code & 0x3F));
    }
    WriteEscaped(utf8);
}

void CSwfConverter::DefineText(bool withAlpha)
{
    if (!m_writeTexts)
        return;
    Skip(2);  // character id
    SkipRect();
    SkipMatrix();
    // The bit widths of the glyph index and of the advance in every glyph of the records.
    const int glyphBits = U8();
    const int advanceBits = U8();
    WriteString("<p>");
    const Font* font = nullptr;
    int32_t lastY = 0;
    while (!m_overrun) {
        // A record byte with the high bit set changes the style; otherwise it is the glyph count
        // of a run, and zero ends the records.
        const uint8_t record = U8();
        if (record == 0)
            break;
        if (record & 0x80) {
            if (record & 0x08) {
                const auto found = m_fonts.find(U16());
                // An unknown font id leaves no font, so the glyphs after it are dropped.
                font = found != m_fonts.end() ? &found->second : nullptr;
            }
            if (record & 0x04)
                Skip(withAlpha ? 4 : 3);
            if (record & 0x01)
                Skip(2);
            if (record & 0x02) {
                const auto y = int16_t(U16());
                // A break is written only when a previous nonzero y differs from the new one; the
                // first y writes none.
                if (lastY != 0 && lastY != y)
                    WriteString("<br>");
                lastY = y;
            }
            if (record & 0x08)
                Skip(2);  // height
            continue;
        }
        for (uint8_t i = 0; i < record && !m_overrun; ++i) {
            const uint32_t glyph = Bits(glyphBits);
            Bits(advanceBits);
            // Glyphs without a known font, or past its code table, are skipped.
            if (!m_overrun && font && glyph < font->glyphCount && glyph < font->codes.size())
                WriteGlyph(font->codes[glyph]);
        }
        // Each glyph run ends on a byte boundary.
        Align();
    }
    WriteString("</p>\n");
}

void CSwfConverter::DefineEditText()
{
    Skip(2);  // character id
    SkipRect();
    // Each flag bit adds an optional field, in this order; every one must be read to reach the
    // variable name and the text.
    const uint16_t flags = U16();
    if (flags & 0x0001)
        Skip(2);  // font id
    if (flags & 0x8000)
        String();  // font class
    if (flags & 0x0001 || flags & 0x8000)
        Skip(2);  // font height
    if (flags & 0x0004)
        Skip(4);  // colour
    if (flags & 0x0002)
        Skip(2);  // maximum length
    if (flags & 0x2000)
        Skip(9);  // layout
    String();     // variable name
    if (!(flags & 0x0080) || (flags & 0x0010))
        return;   // no text, or a password field
    const QByteArray text = String();
    if (m_overrun)
        return;
    // With bit 0x0200 the text is written unescaped whatever m_writeTexts says; other text becomes
    // an escaped paragraph only when texts are wanted.
    if (flags & 0x0200) {
        WriteString(text);
        WriteByte('\n');
    } else if (m_writeTexts) {
        WriteString("<p>");
        WriteEscaped(text);
        WriteString("</p>\n");
    }
}

void CSwfConverter::PlaceObject2()
{
    const uint8_t flags = U8();
    // Without bit 0x80 there are no event records to read.
    if (!(flags & 0x80))
        return;
    Skip(2);  // depth
    if (flags & 0x02)
        Skip(2);
    if (flags & 0x04)
        SkipMatrix();
    if (flags & 0x08)
        SkipColorTransform();
    if (flags & 0x10)
        Skip(2);
    if (flags & 0x20)
        String();
    if (flags & 0x40)
        Skip(2);
    const bool wideEvents = m_version >= 6;
    Skip(2);                      // reserved
    Skip(wideEvents ? 4 : 2);     // all event flags
    const uint64_t tagEnd = m_limit;
    while (!m_overrun) {
        // Event records run until a zero flags field; each one gives the byte size of its actions,
        // and its limit is set to that size.
        const uint32_t events = wideEvents ? U32() : U16();
        if (events == 0)
            break;
        const uint32_t size = U32();
        const uint64_t next = m_pos + size;
        if (!Has(size))
            break;
        m_limit = next;
        // Bit 0x00020000 adds one byte before the actions.
        if (wideEvents && (events & 0x00020000u))
            Skip(1);  // key code
        Actions();
        m_limit = tagEnd;
        m_pos = next;
    }
}

void CSwfConverter::Actions()
{
    while (!m_overrun) {
        // Codes below 0x80 carry no data; from 0x80 a 16-bit length follows, and the cursor moves
        // past that length whatever the case read.
        const uint8_t code = U8();
        if (code == 0)
            break;
        if (code < 0x80)
            continue;
        const uint16_t length = U16();
        if (!Has(length))
            break;
        const uint64_t outer = m_limit;
        const uint64_t next = m_pos + length;
        m_limit = next;
        switch (code) {
        case kGetUrl:
            Candidate(String());
            break;
        case kConstantPool:
            // A count, then that many NUL-terminated strings.
            for (uint16_t count = U16(), i = 0; i < count && !m_overrun; ++i)
                Candidate(String());
            break;
        case kPush:
            while (!m_overrun && m_pos < next) {
                // Bytes to skip for each value type; type 0 is a string, and a type past the table
                // ends the push.
                static constexpr int kValueBytes[] = {-1, 4, 0, 0, 1, 1, 8, 4, 1, 2};
                const uint8_t type = U8();
                if (type == 0)
                    Candidate(String());
                else if (type < std::size(kValueBytes))
                    Skip(uint64_t(kValueBytes[type]));
                else
                    break;
            }
            break;
        default:
            break;  // DefineFunction and the others: their strings carry no links
        }
        m_limit = outer;
        m_pos = next;
    }
}

bool CSwfConverter::IsLink(const QByteArray& text) const
{
    const qsizetype colon = text.indexOf(':');
    if (colon >= 0) {
        bool prefixed = text.toLower().startsWith("http");
        for (const QString& prefix : m_prefixes)
            prefixed = prefixed || text.toLower().startsWith(prefix.toLower().toUtf8());
        if (!prefixed)
            return false;
        qsizetype host = colon + 1;
        while (host < text.size() && text[host] == '/')
            ++host;
        if (text.indexOf('/', host) < 0)
            return true;  // a bare host
    }
    QStringList endings;
    for (const char* ending : kLinkEndings)
        endings << QString::fromLatin1(ending);
    // Otherwise it must end in one of kLinkEndings with a dot at index 2 or later, or in one of
    // m_endings: "ab.htm" passes, "a.htm" does not.
    return (EndsWithAny(text, endings) && text.indexOf('.', 2) >= 0) || EndsWithAny(text, m_endings);
}

void CSwfConverter::Candidate(const QByteArray& text)
{
    // Each link is written twice, as target and as visible text, both escaped.
    if (m_overrun || !m_writeLinks || !IsLink(text))
        return;
    WriteString("<a href=\"");
    WriteEscaped(text);
    WriteString("\">");
    WriteEscaped(text);
    WriteString("</a>\n");
}

void CSwfConverter::WriteEscaped(const QByteArray& text)
{
    for (const char byte : text) {
        switch (byte) {
        case '&': WriteString("&amp;"); break;
        case '<': WriteString("&lt;"); break;
        case '>': WriteString("&gt;"); break;
        case '"': WriteString("&quot;"); break;
        // A carriage return becomes a line break.
        case '\r': WriteString("<br>"); break;
        default: WriteByte(byte);
        }
    }
}
