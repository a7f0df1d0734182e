// A test-only checker of storage files, written from the file format's tables alone: it shares no code with the
// library, so a fault in the library's record code cannot hide itself here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every problem found in the file's bytes; empty when the file is consistent. After a crash a record may
// still describe its body as it was before the last writes (length and last sector are not compared).
QStringList CheckStorageBytes(const QByteArray& bytes, bool afterCrash = false);
QStringList CheckStorageFile(const QString& path, bool afterCrash = false);

// Decodes a compressed body (chunk words and their data); false when a chunk is damaged.
bool DecodeCompressedBody(const QByteArray& body, QByteArray* decoded);
