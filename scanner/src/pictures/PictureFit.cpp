// Fitting a picture into the thumbnail box: the part of making a thumbnail that the picture worker does.
#include "qzcatalog/PictureThumbnail.h"

namespace {

// a × b ÷ c rounded to the nearest integer.
int MulDiv(int64_t a, int64_t b, int64_t c)
{
    return int((a * b + c / 2) / c);
}

// The picture over white, as RGB32: each pixel premultiplied by its alpha plus white times what its alpha leaves,
// the sums a painter's source-over makes on white. Done without a painter, whose engine a new picture worker would
// otherwise build, page by page of memory, for the one picture it serves.
QImage OverWhite(const QImage& picture)
{
    QImage flat = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < flat.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            // A premultiplied channel is at most the alpha: adding what the alpha leaves cannot carry.
            const uint white = 255 - uint(qAlpha(line[x]));
            line[x] = (line[x] + white * 0x010101u) | 0xFF000000u;
        }
    }
    flat.reinterpretAsFormat(QImage::Format_RGB32);
    return flat;
}

} // namespace

QSize FitThumbnailSize(QSize picture, QSize box)
{
    const int width = picture.width();
    const int height = picture.height();
    if (width <= 0 || height <= 0 || (width <= box.width() && height <= box.height()))
        return picture;
    QSize fitted = width > height ? QSize(box.width(), MulDiv(height, box.width(), width))
                                  : QSize(MulDiv(width, box.height(), height), box.height());
    return fitted.expandedTo(QSize(1, 1));
}

QImage FitPicture(const QImage& picture, QSize box)
{
    return ScalePicture(picture, FitThumbnailSize(picture.size(), box));
}

QImage ScalePicture(const QImage& picture, QSize size)
{
    if (picture.isNull())
        return QImage();
    if (picture.format() == QImage::Format_RGB32 && size == picture.size())
        return picture;
    // An opaque picture over white is itself: its pixels are scaled without a copy of them all.
    const QImage flat = picture.hasAlphaChannel() ? OverWhite(picture) : picture.convertToFormat(QImage::Format_RGB32);
    return size == picture.size() ? flat : flat.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
