/*
 * Reads the 128-byte tag that an MP3 file may carry at its very end into text fields, a track
 * number and a genre byte, and joins artist, album and title into a display alias. Read resets
 * every field first, so a file without a tag leaves them all empty.
 */
#include "qzcatalog/Mp3Info.h"

#include "qzcatalog/RegularFile.h"
#include "qzshared/CodePage.h"

#include <QFile>

namespace {

constexpr qint64 kTagBytes = 128;

// A text field: "ANSI" bytes up to the first NUL or the field's end.
QString Field(const QByteArray& tag, int offset, int width)
{
    const char* start = tag.constData() + offset;
    size_t length = 0;
    while (length < size_t(width) && start[length] != '\0')
        ++length;
    return DecodeCodePage(start, length, QZ_CP_ANSI);
}

QString TrimEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

bool CMp3Info::Read(const QString& path)
{
    *this = CMp3Info{};
    QFile file;
    if (!OpenRegularFile(file, path))
        return false;
    const qint64 size = file.size();
    // A file shorter than a tag has none: success with every field empty.
    if (size < kTagBytes)
        return true;
    if (!file.seek(size - kTagBytes))
        return false;
    const QByteArray tag = file.read(kTagBytes);
    if (tag.size() != kTagBytes)
        return false;
    if (!tag.startsWith("TAG"))
        return true;
    m_title = Field(tag, 3, 30);
    m_artist = Field(tag, 33, 30);
    m_album = Field(tag, 63, 30);
    m_year = Field(tag, 93, 4);
    // A zero at byte 125 marks a 28-byte comment followed by a track byte; otherwise the comment
    // takes all 30 bytes.
    if (tag.at(125) != '\0') {
        m_comment = Field(tag, 97, 30);
    } else {
        m_comment = Field(tag, 97, 28);
        m_track = uint8_t(tag.at(126));
        m_genre = uint8_t(tag.at(127));
    }
    return true;
}

QString CMp3Info::GetAlias() const
{
    const QString artist = TrimEnd(m_artist);
    const QString album = TrimEnd(m_album);
    const QString title = TrimEnd(m_title);
    const QString separator = QStringLiteral(" - ");
    // A separator goes only between two non-empty parts: artist "A", empty album and title "T"
    // give "A - T".
    const QString first = !artist.isEmpty() && !album.isEmpty() ? separator : QString();
    const QString second = !title.isEmpty() && (!artist.isEmpty() || !album.isEmpty()) ? separator : QString();
    return artist + first + album + second + title;
}
