// What the scan reaches through replaceable functions: the built-in parsers, the packers of the metadata blobs
// (document properties and EXIF) and the copy of a file from a removable medium.
#pragma once

#include "qzcatalog/FileParser.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Reads the file at path and packs its metadata into blob (a metadata blob of one section); false when the file
// has none or cannot be read.
using QzMetaDataPacker = std::function<bool(const QString& path, QByteArray& blob)>;
// Copies the file at source (a host path as listed, raw bytes) to target, replacing target; false on failure.
using QzMediaCopy = std::function<bool(const QByteArray& source, const QString& target)>;

struct SScanServices {
    BuiltInParsersFactory builtInParsers;  // empty: no built-in parser opens
    QzMetaDataPacker doProperties;         // empty: no document has properties
    QzMetaDataPacker doExif;               // empty: no picture has EXIF data
    QzMediaCopy copyFromMedia;             // empty: CopyHostFile
};

// What a scanner uses unless told otherwise: the scanner's own thirteen parsers, the document-properties and EXIF
// writers of the metadata blob, and CopyHostFile.
SScanServices RealScanServices();

// Copies a file by plain reads and writes: the target is created with mode 0600 or truncated.
bool CopyHostFile(const QByteArray& source, const QString& target);
