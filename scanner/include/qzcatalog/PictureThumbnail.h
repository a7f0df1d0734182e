// Thumbnails of pictures: fitted into the host's box, reduced to 256 colours by the octree quantizer and
// handed over as a CDib that remembers the picture's original size and depth.
#pragma once

#include "qzshared/Dib.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

// The thumbnail size of a picture: pictures that fit into the box keep their size; larger ones are fitted
// keeping their aspect ratio, the longer side filling the box (each side at least 1 pixel).
QSize FitThumbnailSize(QSize picture, QSize box);

// A BMP file image of 8 bits per pixel: every pixel of picture becomes the nearest palette colour (no error
// diffusion). The colour table holds 256 entries, the palette's first. Empty for a null picture or palette.
QByteArray EncodeBmp8(const QImage& picture, const std::vector<QRgb>& palette);

// The bare 24-bit DIB (bottom row first) of picture.
QByteArray EncodeDib24(const QImage& picture);

// The picture's alpha composited onto white, resampled only when larger than the box.
QImage FitPicture(const QImage& picture, QSize box);

// The picture's alpha composited onto white, resampled to size when it is not that size: for a picture decoded
// smaller than it is stored, whose thumbnail size follows from its stored size.
QImage ScalePicture(const QImage& picture, QSize size);

// The thumbnail of a fitted picture: quantized to 256 colours (7 bits) and reduced to 8 bits per pixel; it
// records the original size and depth. Null when encoding fails.
std::unique_ptr<CDib> MakeThumbnailDib(const QImage& fitted, QSize originalSize, uint16_t originalDepth);

// The thumbnail of a whole picture: fitted, then made as above.
std::unique_ptr<CDib> MakePictureThumbnail(const QImage& picture, uint16_t originalDepth, QSize box);
