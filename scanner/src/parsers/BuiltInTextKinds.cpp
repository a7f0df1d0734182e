// The text kinds of the built-in parsers: plain text, PDF and Word text files read from their start, and the
// HTML, RTF and Flash texts filtered as a whole.
#include "BuiltInKinds.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzcatalog/TextFilters.h"
#include "qzshared/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qint64 kCountBlockBytes = 64 * 1024;
constexpr qint64 kFirstReadBytes = 64 * 1024;

// The most UTF-16 units one text may have.
qint64 TextCap()
{
    return qint64(std::min<uint64_t>(qzInputLimits().textUnits, INT32_MAX - 1));
}

// Byte-order marks: FF FE little-endian, FE FF big-endian.
int MarkEncoding(QByteArrayView probe)
{
    if (probe.startsWith("\xFF\xFE"))
        return QZ_TEXT_UTF16_MARK;
    if (probe.startsWith("\xFE\xFF"))
        return QZ_TEXT_UTF16_BE;
    return QZ_TEXT_ANSI;
}

// The bytes after the first skip as UTF-16 units.
QString DecodeUtf16(QByteArrayView bytes, qsizetype skip, bool swap)
{
    bytes = bytes.sliced(std::min(skip, bytes.size()));
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), size_t(text.size()) * 2);
    if (swap)
        SwapBytes(text);
    return text;
}

// The bytes without an incomplete UTF-8 sequence at their end.
QByteArrayView WithoutPartialUtf8(QByteArrayView bytes)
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
    return needed > continuation + 1 ? bytes.first(lead) : bytes;
}

// At most units UTF-16 units of 8-bit text from the file's start, never ending inside a character: enough
// bytes are read for that many units and what they decode to is cut at a whole character.
QString ReadText(CFileStart& start, QFile& file, qint64 units, uint32_t codePage)
{
    const bool multibyte = codePage == QZ_CP_ANSI || codePage == QZ_CP_UTF8 || codePage == QZ_CP_UTF7;
    bool toEnd = false;
    QByteArrayView bytes = start.First(file, multibyte ? 3 * units + 3 : units, &toEnd);
    // A character cut by the end of the read would make valid UTF-8 look invalid.
    if (multibyte && !toEnd)
        bytes = WithoutPartialUtf8(bytes);
    QString text = DecodeCodePage(bytes.data(), size_t(bytes.size()), codePage);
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

QByteArrayView CFileStart::First(QFile& file, qint64 count, bool* toEnd)
{
    count = std::max<qint64>(count, 0);
    if (!m_read || (!m_whole && m_bytes.size() < count)) {
        // The buffer is as large as what the file holds, not as the request.
        const qint64 size = std::max<qint64>(file.size(), 0);
        const qint64 wanted = std::min(std::max(count, kFirstReadBytes), size);
        m_bytes = QByteArray(qsizetype(wanted), Qt::Uninitialized);
        qint64 got = 0;
        m_failed = false;
        while (got < wanted) {
            const ssize_t part = ::pread(file.handle(), m_bytes.data() + got, size_t(wanted - got), got);
            if (part < 0 && errno == EINTR)
                continue;
            m_failed = part < 0;
            if (part <= 0)
                break;
            got += part;
        }
        m_bytes.truncate(qsizetype(got));
        m_read = true;
        m_whole = got >= size;
    }
    const auto taken = qsizetype(std::min<qint64>(count, m_bytes.size()));
    if (toEnd)
        *toEnd = m_whole && taken == m_bytes.size();
    return QByteArrayView(m_bytes).first(taken);
}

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
    return MarkEncoding(m_start.First(m_file, kEncodingProbeBytes));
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
        text = ReadText(m_start, m_file, room, CodePage());
    } else {
        const qint64 mark = encoding == QZ_TEXT_UTF16 ? 0 : 2;
        bool toEnd = false;
        text = DecodeUtf16(m_start.First(m_file, mark + 2 * qint64(room), &toEnd), mark, encoding == QZ_TEXT_UTF16_BE);
        if (!text.isEmpty() && text.back().isHighSurrogate() && !toEnd)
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
    return StartsAsRtf(QString::fromLatin1(m_start.First(m_file, 6)));
}

bool CFilteredTextKind::Measure()
{
    if (m_measured)
        return true;
    // The probe and the text come from one read of as much as the text may take.
    m_start.First(m_file, 3 * TextCap() + 3);
    const QByteArrayView probe = m_start.First(m_file, kEncodingProbeBytes);
    // A converted Flash movie's page is 8-bit text in a known code page.
    int encoding = QZ_TEXT_ANSI;
    if (m_flashCodePage < 0 && m_filter == Filter::Html)
        encoding = MarkEncoding(probe);
    else if (m_flashCodePage < 0 && IsTextUnicode(probe.data(), size_t(probe.size())))
        encoding = QZ_TEXT_UTF16;
    const uint32_t codePage = m_flashCodePage >= 0 ? uint32_t(m_flashCodePage) : m_settings.codePage;

    QString filtered;
    if (encoding == QZ_TEXT_ANSI && m_filter == Filter::Rtf) {
        // An 8-bit RTF file is filtered as its bytes: the lengths of "\bin" data count bytes, not characters.
        const QByteArrayView bytes = m_start.First(m_file, TextCap());
        if (m_start.Failed() || FilterRtf(bytes, codePage, filtered) < 0)
            return false;
    } else {
        QString text;
        if (encoding == QZ_TEXT_ANSI) {
            text = ReadText(m_start, m_file, TextCap(), codePage);
        } else {
            // Only an HTML page's mark is skipped; its big-endian units are swapped before the tags go.
            const qint64 mark = m_filter == Filter::Html ? 2 : 0;
            text = DecodeUtf16(m_start.First(m_file, 2 * TextCap()), mark, encoding == QZ_TEXT_UTF16_BE);
        }
        if (m_start.Failed())
            return false;
        if (m_filter == Filter::Html)
            FilterHtml(text, filtered);
        else if (FilterRtf(text, filtered) < 0)
            return false;
    }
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
