#include "PictureFixtures.h"

#include <QFile>

#include <FreeImage.h>

QImage MakeTestPicture(int width, int height, int colors)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = (y * width + x) % colors;
            image.setPixel(x, y, qRgb((i * 37) % 256, (i * 91) % 256, (i * 13 + i / 7) % 256));
        }
    return image;
}

bool WriteMultiPageTiff(const QString& path, const QList<QImage>& pages)
{
    FIMULTIBITMAP* document = FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(path).constData(), TRUE, FALSE);
    if (!document)
        return false;
    for (const QImage& page : pages) {
        FIBITMAP* bitmap = FreeImage_Allocate(page.width(), page.height(), 24);
        for (int y = 0; y < page.height(); ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap, page.height() - 1 - y);
            for (int x = 0; x < page.width(); ++x, line += 3) {
                const QRgb color = page.pixel(x, y);
                line[FI_RGBA_RED] = BYTE(qRed(color));
                line[FI_RGBA_GREEN] = BYTE(qGreen(color));
                line[FI_RGBA_BLUE] = BYTE(qBlue(color));
            }
        }
        FreeImage_AppendPage(document, bitmap);
        FreeImage_Unload(bitmap);
    }
    return FreeImage_CloseMultiBitmap(document, 0) == TRUE;
}
