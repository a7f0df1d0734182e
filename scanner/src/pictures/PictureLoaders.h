// The image loaders behind CPictureReader. Each brings its pixels to one order: a QImage in ARGB32.
// FreeImage and DevIL run only in the picture worker; the scanner reaches them through CWorkerPictureLoader.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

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

// A loader of the picture worker. It opens a file in two steps, so that the time allowed for decoding can follow
// the picture's size: Measure reads the header and checks the size against the limits, Decode reads the picture.
class CPictureDecoder : public CPictureLoader
{
public:
    // Opened when the header was read and the size is within the limits; *size receives the size.
    virtual PictureOpen Measure(const QString& path, QSize* size) = 0;
    // After a measure that opened the file.
    virtual PictureOpen Decode() = 0;
    // The file's size in bytes, once measured.
    virtual uint64_t FileBytes() const = 0;
    PictureOpen Open(const QString& path) final
    {
        QSize size;
        const PictureOpen measured = Measure(path, &size);
        return measured == PictureOpen::Opened ? Decode() : measured;
    }
};

std::unique_ptr<CPictureDecoder> MakeFreeImageLoader();
std::unique_ptr<CPictureDecoder> MakeDevilLoader();
std::unique_ptr<CPictureLoader> MakeQtImageLoader();

// What FreeImage and the libraries inside it said since the last call (the first message and how many followed);
// empty when nothing.
QString TakeDecoderMessages();
