// Writing ICO files: each image stored as an icon resource stores it (information header with the height of
// colour and mask rows, palette, colour rows, 1-bit mask rows), at 4, 8 or 32 bits per pixel.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

struct SIconImage {
    QImage image;      // any format; pixels with alpha below 128 are transparent
    int bitCount = 32; // 4 (the 16 standard colours), 8 (a 6 × 6 × 6 colour cube and greys) or 32
};

// The icon image bytes of one image.
QByteArray EncodeIconImage(const QImage& image, int bitCount);
// A whole ICO file of the images in order.
QByteArray WriteIconFile(const QList<SIconImage>& images);
