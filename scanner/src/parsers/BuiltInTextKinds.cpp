// The text kinds of the built-in parsers: plain text, PDF and Word text files read from their start, and the
// HTML, RTF and Flash texts filtered as a whole.
#include "BuiltInKinds.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzcatalog/TextFilters.h"
#include "qzshared/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr qint64 kCountBlockBytes = 64 * 1024;

// The most UTF-16 units one text may have.
qint64 TextCap()
{
    return qint64(std::min<uint64_t>(qzInputLimits().textUnits, INT32_MAX - 1));
}

// At most bytes bytes from the file's start: the buffer is as large as what the file holds, not as the request.
QByteArray ReadFromStart(QFile& file, qint64 bytes)
{
    if (!file.seek(0))
        return QByteArray();
    return file.read(std::clamp<qint64>(bytes, 0, file.size()));
}

// Byte-order marks: FF FE little-endian, FE FF big-endian.
int MarkEncoding(const QByteArray& probe)
{
    if (probe.startsWith("\xFF\xFE"))
        return QZ_TEXT_UTF16_MARK;
    if (probe.startsWith("\xFE\xFF"))
        return QZ_TEXT_UTF16_BE;
    return QZ_TEXT_ANSI;
}

QString DecodeUtf16(const char* bytes, qsizetype count, bool swap)
{
    QString text(count / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes, size_t(text.size()) * 2);
    if (swap)
        SwapBytes(text);
    return text;
}

// The bytes without an incomplete UTF-8 sequence at their end.
QByteArray WithoutPartialUtf8(const QByteArray& bytes)
{
    qsizetype lead = bytes.size() - 1;
    int continuation = 0;
    while (lead >= 0 && continuation < 3 && (uint8_t(bytes[lead]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead < 0)
        return bytes;
    const auto first = uint8_t(bytes[lead]);
    const int needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return needed > continuation + 1 ? bytes.left(lead) : bytes;
}

// At most units UTF-16 units of 8-bit text from the file's start, never ending inside a character: enough
// bytes are read for that many units and what they decode to is cut at a whole character.
QString ReadText(QFile& file, qint64 units, uint32_t codePage)
{
    const bool multibyte = codePage == QZ_CP_ANSI || codePage == QZ_CP_UTF8 || codePage == QZ_CP_UTF7;
    QByteArray bytes = ReadFromStart(file, multibyte ? 3 * units + 3 : units);
    // A character cut by the end of the read would make valid UTF-8 look invalid.
    if (multibyte && !file.atEnd())
        bytes = WithoutPartialUtf8(bytes);
    QString text = DecodeCodePage(bytes, codePage);
    if (text.size() > units) {
        text.truncate(units);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// Copies at most room units and adds the terminator when room is left for it.
int32_t Deliver(const char16_t* text, qsizetype length, char16_t* buffer, int32_t room)
{
    const auto count = int32_t(std::min<qsizetype>(length, std::max(room, 0)));
    std::copy_n(text, count, buffer);
    if (count < room)
        buffer[count] = 0;
    return count;
}

// UTF-16 units of a UTF-8 file, counted block by block up to the text cap.
qint64 CountUtf8Units(QFile& file)
{
    if (!file.seek(0))
        return -1;
    qint64 units = 0;
    while (units < TextCap()) {
        const QByteArray block = file.read(kCountBlockBytes);
        if (block.isEmpty())
            break;
        for (const char c : block) {
            const auto byte = uint8_t(c);
            if ((byte & 0xC0) != 0x80)
                ++units;
            if (byte >= 0xF0)
                ++units;  // a surrogate pair
        }
    }
    return std::min(units, TextCap());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

CTextFileKind::~CTextFileKind()
{
    m_file.close();
    if (!m_temporaryFile.isEmpty())
        DeleteTemporaryFile(m_temporaryFile);
}

bool CTextFileKind::Open(const QString& path)
{
    return OpenRegularFile(m_file, path);
}

uint32_t CTextFileKind::CodePage() const
{
    return m_source == Source::Pdf ? QZ_CP_UTF8 : m_settings.codePage;
}

int CTextFileKind::Encoding()
{
    switch (m_source) {
    case Source::Word:
        return QZ_TEXT_UTF16;
    case Source::Pdf:
        return QZ_TEXT_ANSI;
    case Source::PlainText:
        break;
    }
    return MarkEncoding(ReadFromStart(m_file, kEncodingProbeBytes));
}

int32_t CTextFileKind::GetTextInfo(int32_t index, int32_t* length)
{
    if (index != 0)
        return QZ_E_FAIL;
    qint64 units = 0;
    if (m_source == Source::Pdf)
        units = CountUtf8Units(m_file);
    else
        units = Encoding() == QZ_TEXT_ANSI ? m_file.size() : m_file.size() / 2;
    if (units < 0)
        return QZ_E_FAIL;
    *length = int32_t(std::min(units, TextCap()));
    return QZ_S_OK;
}

int32_t CTextFileKind::GetTextFirst(int32_t index, char16_t* buffer, int32_t room, int32_t* delivered)
{
    if (index != 0)
        return QZ_E_FAIL;
    room = int32_t(std::min<qint64>(room, TextCap()));
    const int encoding = Encoding();
    QString text;
    if (encoding == QZ_TEXT_ANSI) {
        text = ReadText(m_file, room, CodePage());
    } else {
        const qint64 mark = encoding == QZ_TEXT_UTF16 ? 0 : 2;
        const QByteArray bytes = ReadFromStart(m_file, mark + 2 * qint64(room));
        text = DecodeUtf16(bytes.constData() + std::min<qint64>(mark, bytes.size()),
                           std::max<qsizetype>(bytes.size() - mark, 0), encoding == QZ_TEXT_UTF16_BE);
        if (!text.isEmpty() && text.back().isHighSurrogate() && !m_file.atEnd())
            text.chop(1);
    }
    *delivered = Deliver(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), buffer, room);
    return QZ_S_OK;
}

// ---------------------------------------------------------------------------------------------------------------

CFilteredTextKind::~CFilteredTextKind()
{
    m_file.close();
    if (!m_temporaryFile.isEmpty())
        DeleteTemporaryFile(m_temporaryFile);
}

bool CFilteredTextKind::Open(const QString& path)
{
    if (!OpenRegularFile(m_file, path))
        return false;
    if (m_filter != Filter::Rtf)
        return true;
    return ReadFromStart(m_file, 6).toLower() == "{\\rtf1";
}

bool CFilteredTextKind::Measure()
{
    if (m_measured)
        return true;
    const QByteArray probe = ReadFromStart(m_file, kEncodingProbeBytes);
    // A converted Flash movie's page is 8-bit text in a known code page.
    int encoding = QZ_TEXT_ANSI;
    if (m_flashCodePage < 0 && m_filter == Filter::Html)
        encoding = MarkEncoding(probe);
    else if (m_flashCodePage < 0 && IsTextUnicode(probe.constData(), size_t(probe.size())))
        encoding = QZ_TEXT_UTF16;
    const uint32_t codePage = m_flashCodePage >= 0 ? uint32_t(m_flashCodePage) : m_settings.codePage;

    QString text;
    if (encoding == QZ_TEXT_ANSI) {
        text = ReadText(m_file, TextCap(), codePage);
    } else {
        const QByteArray bytes = ReadFromStart(m_file, 2 * TextCap());
        // Only an HTML page's mark is skipped; its big-endian units are swapped before the tags go.
        const qint64 mark = m_filter == Filter::Html ? 2 : 0;
        text = DecodeUtf16(bytes.constData() + std::min<qint64>(mark, bytes.size()),
                           std::max<qsizetype>(bytes.size() - mark, 0), encoding == QZ_TEXT_UTF16_BE);
    }
    if (m_file.error() != QFileDevice::NoError)
        return false;
    QString filtered;
    if (m_filter == Filter::Html)
        FilterHtml(text, filtered);
    else if (FilterRtf(text, filtered) < 0)
        return false;
    // The filters write a terminating NUL, which is counted by the length, not kept in the text.
    if (!filtered.isEmpty() && filtered.back() == QChar(0))
        filtered.chop(1);
    FilterWhitespace(filtered);
    m_text = filtered.left(TextCap() - 1);
    m_measured = true;
    return true;
}

int32_t CFilteredTextKind::GetTextInfo(int32_t index, int32_t* length)
{
    if (index != 0 || !Measure())
        return QZ_E_FAIL;
    *length = int32_t(m_text.size() + 1);
    return QZ_S_OK;
}

int32_t CFilteredTextKind::GetTextFirst(int32_t index, char16_t* buffer, int32_t room, int32_t* delivered)
{
    if (index != 0 || !Measure())
        return QZ_E_FAIL;
    *delivered = Deliver(reinterpret_cast<const char16_t*>(m_text.utf16()), m_text.size(), buffer, room);
    return QZ_S_OK;
}
