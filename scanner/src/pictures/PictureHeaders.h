// The size of a picture learnt before it is decoded: from FreeImage's header-only load where the format has one,
// else from the file's header read here. A format neither can measure has no size, and is not decoded.
#pragma once

#include <QSize>
#include <QString>

#include <FreeImage.h>

#include <optional>

class CFileBytes;

// The size of the picture in the file read as format (of a multi-page file, its first page; of a GIF, the
// logical screen and every frame's extent on it). Nothing when the header cannot be read.
std::optional<QSize> PictureHeaderSize(FREE_IMAGE_FORMAT format, CFileBytes& file);
// The same of the file at path, opened for it.
std::optional<QSize> PictureHeaderSize(FREE_IMAGE_FORMAT format, const QString& path);

// FreeImage's reading of an open file: the handle is the file's QFile.
FreeImageIO& FileIo();

// FreeImage's number of the format of a DevIL type; FIF_UNKNOWN for a format FreeImage does not know.
FREE_IMAGE_FORMAT FreeImageFormatOfDevilType(unsigned type);
