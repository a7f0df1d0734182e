// The picture formats after which a picture worker may serve the next picture, and who reads their bytes.
//
// A picture whose name and first bytes both name one of these formats is asked of one reader alone, named in the
// scanner's request: Qt's reader of that format, with no guessing of the format from the bytes. Every line of it
// that touches the file's bytes is well kept and fuzzed: the libraries of the system below Qt's readers and Qt's
// own code around them. The scanner judges "read well" from its own request (ReadWellBySystemLibrary), never from
// the worker's answer; a worker that read the picture well serves the next one. Any other picture, or one of these
// that its reader cannot read, is read by the other loaders (FreeImage, DevIL, Qt's readers picked by the bytes)
// on a worker that serves that picture alone. The catalogue's EXIF and document properties are read by the
// scanner's own readers (ExifReader.h, MetaDataBlob.h), never by a picture worker.
//
// Who reads the bytes:
//
// | format | reader (request) | what runs on the file's bytes                                          | worker kept |
// |--------|------------------|------------------------------------------------------------------------|-------------|
// | PNG    | Qt "png"         | libpng (every chunk, zlib); Qt's ICC profile reader (iCCP)            | yes         |
// | JPEG   | Qt "jpeg"        | libjpeg-turbo (markers, frame, scan); Qt's reading of the comment       | yes         |
// |        |                  | (COM), the EXIF orientation (APP1) and the ICC profile (APP2); XMP and  |             |
// |        |                  | IPTC blocks are passed over                                             |             |
// | TIFF   | Qt "tiff"        | libtiff (every directory, its codecs: zlib, libjpeg, LZW, PackBits,     | yes         |
// |        |                  | fax, LZMA, ZSTD, WebP, JBIG, LERC); Qt's ICC profile reader             |             |
// | WebP   | Qt "webp"        | libwebp (RIFF chunks with its demuxer, VP8, VP8L); Qt's ICC reader      | yes         |
// | GIF    | Qt "gif"         | Qt's own GIF reader                                                     | yes         |
// | BMP    | Qt "bmp"         | Qt's own BMP reader                                                     | yes         |
// | other  | FreeImage, DevIL, Qt by the bytes | their own readers and parsers (FreeImage's EXIF, IPTC, XMP and ICC, | no   |
// |        |                  | its TIFF plug-in; DevIL's; Qt's TGA, ICNS, MNG, ...)                    |             |
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// No format of the table: the loaders pick the reader.
constexpr uint32_t kNoSystemFormat = 0;
// The first bytes of a picture that name its format.
constexpr qsizetype kFormatStartBytes = 12;

// The format that the file's name (its extension, in any case) and its first bytes (start: kFormatStartBytes, or
// fewer for a shorter file) both name: its number, from 1; kNoSystemFormat when they name none, or not the same.
uint32_t SystemFormatOf(const QString& fileName, const QByteArray& start);
// The name of the Qt reader of a format's number; empty for kNoSystemFormat or a number beyond the table.
QByteArray SystemFormatReader(uint32_t format);
