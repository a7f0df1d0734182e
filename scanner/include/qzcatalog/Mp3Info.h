// The ID3 version 1 tag at the end of an MP3 file, and the alias made of its artist, album and title.
#pragma once

#include <QString>

#include <cstdint>

class CMp3Info
{
public:
    static constexpr uint8_t kNoGenre = 255;

    // Resets every field and reads the tag of the file's last 128 bytes, when they hold one (a file shorter
    // than that has none). False only when the file cannot be opened or read.
    bool Read(const QString& path);

    const QString& GetArtist() const { return m_artist; }
    const QString& GetTitle() const { return m_title; }
    const QString& GetAlbum() const { return m_album; }
    const QString& GetComment() const { return m_comment; }
    const QString& GetYear() const { return m_year; }
    uint8_t GetTrack() const { return m_track; }
    uint8_t GetGenre() const { return m_genre; }

    // "artist - album - title" without the parts that are empty (trailing white space removed); empty when
    // all three are.
    QString GetAlias() const;

private:
    QString m_artist;
    QString m_title;
    QString m_album;
    QString m_comment;
    QString m_year;
    uint8_t m_track = 0;
    uint8_t m_genre = kNoGenre;
};
