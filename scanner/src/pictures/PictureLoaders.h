// The image loaders behind CPictureReader. Each brings its pixels to one order: a QImage in ARGB32.
// FreeImage, DevIL and Qt's readers run in the picture worker; the scanner reaches them through
// CWorkerPictureLoader, and reads with Qt's readers itself only where no worker can run at all.
#pragma once

#include "qzcatalog/RegularFile.h"

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

// One page: its pixels, with the size and depth of the picture as stored.
struct PicturePage
{
    QImage image;
    uint16_t originalDepth = 0;
    QSize originalSize;
};

// What a loader made of a file: read, not read, read far enough to know the picture is larger than the limits,
// or failed on it (its decoder crashed, hung or ran out of memory). After the last two no other loader should
// read the file.
enum class PictureOpen
{
    Opened,
    Unreadable,
    TooLarge,
    Failed,
};

class CPictureLoader
{
public:
    virtual ~CPictureLoader() = default;
    virtual PictureOpen Open(const QString& path) = 0;
    virtual uint32_t PageCount() const = 0;
    virtual std::optional<QSize> PageSize(uint32_t page) = 0;
    // The page's pixels, whole or already fitted into box (the caller fits them when they are larger).
    virtual std::optional<PicturePage> Page(uint32_t page, QSize box) = 0;
};

// A picture file as the worker's loaders read it: its name, for the format its extension names and for messages,
// a descriptor open to read it (-1 when the file could not be opened), and the name of the one Qt reader that
// reads it (SystemFormatReader), empty when the loader picks its reader, and the box its thumbnails are fitted into
// when it is known before the decode (empty when not): a loader that can decode a picture smaller decodes it only as
// large as its thumbnail needs. A loader reads through a copy of the descriptor of its own, from offsets it sets,
// and never opens the file by its name.
struct SPictureFile
{
    QString name;
    int descriptor = -1;
    QByteArray reader;
    QSize box;
};

// A loader of the picture worker. It opens a file in two steps, so that the time allowed for decoding can follow
// the picture's size: Measure reads the header and checks the size against the limits, Decode reads the picture.
// A picture decoded larger than its header said is refused (TooLarge).
class CPictureDecoder : public CPictureLoader
{
public:
    // Opened when the header was read and the size is within the limits; *size receives the size.
    virtual PictureOpen Measure(const SPictureFile& file, QSize* size) = 0;
    // After a measure that opened the file.
    virtual PictureOpen Decode() = 0;
    // Opens the file by its name: for a loader used outside the worker.
    PictureOpen Open(const QString& path) final { return OpenAs(path, QByteArray(), QSize()); }
    // Opens the file by its name with the one Qt reader named (SPictureFile::reader), for thumbnails fitted into
    // box (SPictureFile::box).
    PictureOpen OpenAs(const QString& path, const QByteArray& reader, QSize box)
    {
        const int descriptor = OpenRegularFileDescriptor(QFile::encodeName(path));
        QSize size;
        const PictureOpen measured = Measure(SPictureFile{path, descriptor, reader, box}, &size);
        if (descriptor >= 0)
            ::close(descriptor);
        return measured == PictureOpen::Opened ? Decode() : measured;
    }
};

// Each sets its library up, with what the library would otherwise load at its first picture (Qt's image format
// plug-ins), so that a process confined afterwards opens no file for it. The loaders call them themselves.
void SetUpFreeImage();
void SetUpDevil();
void SetUpQtReaders();

std::unique_ptr<CPictureDecoder> MakeFreeImageLoader();
std::unique_ptr<CPictureDecoder> MakeDevilLoader();
std::unique_ptr<CPictureDecoder> MakeQtImageLoader();

// Whether a picture decoded at that size stays within the size its header gave.
inline bool WithinMeasuredSize(QSize decoded, QSize measured)
{
    return decoded.width() <= measured.width() && decoded.height() <= measured.height();
}

// The decoders' messages (FreeImage's, the libraries' inside it, DevIL's errors, Qt's): each is kept as said by
// the loader last named, and a loader's first message is kept whole with the count of those that followed.
void SetDecoderSpeaker(const QString& loader);
void NoteDecoderMessage(const QString& text);
// What was said since the last call, loader by loader: "FreeImage: <first> (and 2 more messages); Qt: <first>";
// empty when nothing.
QString TakeDecoderMessages();
