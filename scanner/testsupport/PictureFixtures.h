// Pictures for the picture reader's tests, made with QImage.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

// A picture of the size whose pixels cycle through colors distinct colours (row by row).
QImage MakeTestPicture(int width, int height, int colors);

// Writes the pictures as the pages of one TIFF file; true when written.
bool WriteMultiPageTiff(const QString& path, const QList<QImage>& pages);
