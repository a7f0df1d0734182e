// The image loaders behind CPictureReader. Each brings its pixels to one order: a QImage in ARGB32.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One decoded page and the depth of the picture as stored.
struct PicturePage
{
    QImage image;
    uint16_t originalDepth = 0;
};

// What a loader made of a file: read, not read, or read far enough to know the picture is larger than the
// limits (no other loader should then decode it).
enum class PictureOpen
{
    Opened,
    Unreadable,
    TooLarge,
};

class CPictureLoader
{
public:
    virtual ~CPictureLoader() = default;
    virtual PictureOpen Open(const QString& path) = 0;
    virtual uint32_t PageCount() const = 0;
    virtual std::optional<QSize> PageSize(uint32_t page) = 0;
    virtual std::optional<PicturePage> Page(uint32_t page) = 0;
};

// Whether a picture of this size may be decoded (limits on hostile input).
bool PictureSizeAllowed(int64_t width, int64_t height);

std::unique_ptr<CPictureLoader> MakeFreeImageLoader();
std::unique_ptr<CPictureLoader> MakeDevilLoader();
std::unique_ptr<CPictureLoader> MakeQtImageLoader();
