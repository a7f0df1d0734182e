// Small documents for the built-in parsers' tests: a one-page PDF and MP3 files with an ID3 version 1 tag.
#pragma once

#include <QByteArray>

#include <cstdint>

// A PDF of one page showing one line of text in Helvetica (WinAnsi encoding: text is Windows-1252 bytes, with
// "(", ")" and "\" escaped by the builder).
QByteArray OnePagePdf(const QByteArray& text);

struct Id3v1Fields
{
    QByteArray title;
    QByteArray artist;
    QByteArray album;
    QByteArray year;
    QByteArray comment;
    int track = -1;  // from 0 to 255 a version 1.1 track number, else a 30-byte comment
    uint8_t genre = 255;
};

// frameBytes bytes of audio stand-in followed by the 128-byte tag; fields longer than their width are cut.
QByteArray Mp3WithTag(const Id3v1Fields& fields, int frameBytes = 256);
