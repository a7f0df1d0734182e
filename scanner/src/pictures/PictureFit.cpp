// Fitting a picture into the thumbnail box: the part of making a thumbnail that the picture worker does.
#include "qzcatalog/PictureThumbnail.h"

#include <QPainter>

namespace {

// a × b ÷ c rounded to the nearest integer.
int MulDiv(int64_t a, int64_t b, int64_t c)
{
    return int((a * b + c / 2) / c);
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
    if (picture.isNull())
        return QImage();
    if (picture.format() == QImage::Format_RGB32 && FitThumbnailSize(picture.size(), box) == picture.size())
        return picture;
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    const QSize size = FitThumbnailSize(picture.size(), box);
    return size == picture.size() ? flat : flat.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
