#include "qzshared/Icon.h"

#include "DibFormat.h"
#include "qzshared/ByteOrder.h"

#include <QPainter>

#include <new>
#include <optional>

namespace {

constexpr size_t kEntrySizeField = 4;

// One image of the blob as the chooser sees it.
struct IconEntry
{
    const uint8_t* image;
    uint32_t size;
    int64_t width;
    int64_t depth;
};

int64_t distance(int64_t a, int64_t b)
{
    return a < b ? b - a : a - b;
}

// True when value lies below target and strictly nearer to it than the candidate's value.
bool nearerFromBelow(int64_t value, int64_t candidate, int64_t target)
{
    return value < target && target - value < distance(target, candidate);
}

// Walks the entries in blob order. An image of the wanted width and the screen's depth wins at once; among
// images of the wanted width a deeper one than the screen never replaces a candidate; an image of another
// width is kept only while no image has the wanted width. The walk ends at the blob's end or at an entry
// that is shorter than an information header or runs past the end.
std::optional<IconEntry> chooseEntry(const uint8_t* blob, uint32_t blobSize, int64_t wanted, int64_t screenDepth)
{
    std::optional<IconEntry> candidate;
    size_t offset = 0;
    while (blobSize - offset >= kEntrySizeField) {
        const uint32_t size = qz::LoadLE<uint32_t>(blob + offset);
        if (size < qz_dib::kInfoHeaderSize || size > blobSize - offset - kEntrySizeField)
            break;
        const uint8_t* image = blob + offset + kEntrySizeField;
        offset += kEntrySizeField + size;
        const int64_t planes = qz::LoadLE<uint16_t>(image + 12);
        const IconEntry entry{image, size, qz::LoadLE<int32_t>(image + 4),
                              planes * qz::LoadLE<uint16_t>(image + 14)};

        if (entry.width == wanted) {
            if (candidate && candidate->width != wanted)
                candidate.reset();
            if (entry.depth == screenDepth)
                return entry;
            if (!candidate || nearerFromBelow(entry.depth, candidate->depth, screenDepth))
                candidate = entry;
            continue;
        }
        if (candidate && candidate->width == wanted)
            continue;
        const bool better = entry.depth == screenDepth
            ? !candidate || candidate->depth != screenDepth || nearerFromBelow(entry.width, candidate->width, wanted)
            : !candidate || nearerFromBelow(entry.depth, candidate->depth, screenDepth);
        if (better)
            candidate = entry;
    }
    return candidate;
}

bool isIconDepth(uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
}

// Decodes one icon image: colour rows, then the mask rows, both bottom row first. A 32-bit image with any
// non-zero alpha uses its alpha; every other image is transparent where the mask bit is set.
QImage decodeIconImage(const uint8_t* data, size_t length)
{
    const std::optional<qz_dib::InfoHeader> header = qz_dib::ReadInfoHeader(data, length);
    if (!header || header->planes != 1 || header->compression != qz_dib::kCompressionNone
        || !isIconDepth(header->bitCount) || header->width <= 0 || header->height <= 1)
        return {};
    size_t paletteBytes = 0;
    const std::optional<std::vector<QRgb>> palette =
        qz_dib::ReadPalette(*header, data + qz_dib::kInfoHeaderSize, length - qz_dib::kInfoHeaderSize, &paletteBytes);
    if (!palette)
        return {};

    const uint32_t width = static_cast<uint32_t>(header->width);
    const uint32_t height = static_cast<uint32_t>(header->height) / 2;
    const uint64_t colorStride = qz_dib::RowStride(width, header->bitCount);
    const uint64_t maskStride = qz_dib::RowStride(width, 1);
    const size_t available = length - qz_dib::kInfoHeaderSize - paletteBytes;
    if (height > available / (colorStride + maskStride))
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (image.isNull())
        return image;

    const uint8_t* colorRows = data + qz_dib::kInfoHeaderSize + paletteBytes;
    const uint8_t* maskRows = colorRows + colorStride * height;
    bool useAlpha = false;
    for (uint32_t y = 0; header->bitCount == 32 && !useAlpha && y < height; ++y)
        for (uint32_t x = 0; x < width && !useAlpha; ++x)
            useAlpha = colorRows[y * colorStride + size_t{x} * 4 + 3] != 0;

    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* colorRow = colorRows + (height - 1 - y) * colorStride;
        const uint8_t* maskRow = maskRows + (height - 1 - y) * maskStride;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x) {
            const QRgb color = qz_dib::PixelColor(colorRow, x, header->bitCount, *palette);
            const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 0x1;
            if (useAlpha)
                line[x] = color;
            else
                line[x] = transparent ? qRgba(0, 0, 0, 0) : qRgb(qRed(color), qGreen(color), qBlue(color));
        }
    }
    return image;
}

int wantedWidth(int type)
{
    switch (type) {
    case 2:
        return 32;
    case 3:
        return 48;
    default:
        return 16;
    }
}

} // namespace

CIcon::CIcon(uint32_t formatMask)
    : m_formatMask(formatMask)
{
}

CIcon::~CIcon() = default;

bool CIcon::AllocateBuffer(uint32_t size, uint8_t** data)
{
    m_buffer.reset();
    m_size = 0;
    m_buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!m_buffer)
        return false;
    m_size = size;
    if (data != nullptr)
        *data = m_buffer.get();
    return true;
}

uint32_t CIcon::GetSize() const
{
    return m_size;
}

bool CIcon::GetBufferPtr(uint8_t** data, uint32_t* size) const
{
    if (!m_buffer || data == nullptr || size == nullptr)
        return false;
    *data = m_buffer.get();
    *size = m_size;
    return true;
}

uint32_t CIcon::GetFormatMask() const
{
    return m_formatMask;
}

QImage CIcon::ToImage(int type, int depth) const
{
    if (!m_buffer)
        return {};
    const int wanted = wantedWidth(type);
    const std::optional<IconEntry> entry = chooseEntry(m_buffer.get(), m_size, wanted, depth);
    if (!entry)
        return {};
    const QImage image = decodeIconImage(entry->image, entry->size);
    return image.isNull() || image.size() == QSize(wanted, wanted) ? image : ResizeIcon(image, wanted, wanted);
}

QImage ComposeNewIcon(const QImage& icon, int canvasWidth, int canvasHeight, int iconWidth, int iconHeight, int x,
                      int y)
{
    if (icon.isNull() || canvasWidth <= 0 || canvasHeight <= 0)
        return {};
    const bool ownSize = iconWidth == -1 || iconHeight == -1 || icon.size() == QSize(iconWidth, iconHeight);
    const QImage placed = ownSize ? icon : ResizeIcon(icon, iconWidth, iconHeight);
    if (placed.isNull())
        return {};
    if (x == -1) {
        x = (canvasWidth - placed.width()) / 2;
        y = (canvasHeight - placed.height()) / 2;
    }
    QImage canvas(canvasWidth, canvasHeight, QImage::Format_ARGB32);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    // The icon's pixels replace the canvas's, alpha included.
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(x, y, placed);
    return canvas;
}

QImage ResizeIcon(const QImage& icon, int width, int height)
{
    if (icon.isNull() || width <= 0 || height <= 0)
        return {};
    return icon.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
