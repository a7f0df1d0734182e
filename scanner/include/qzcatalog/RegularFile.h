// Opening the files of a scanned medium. A file listed as regular may have been replaced by a FIFO or a device
// before it is read: an ordinary open of a FIFO waits for a writer for ever, so files are opened without
// blocking and kept only when the open descriptor is still a regular file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A descriptor for reading (close-on-exec, blocking reads), or -1 when the path cannot be opened or does not
// name a regular file.
int OpenRegularFileDescriptor(const QByteArray& path);

// The same into file, which then owns the descriptor; false when the path cannot be opened or does not name a
// regular file.
bool OpenRegularFile(QFile& file, const QString& path);

// Whether the path names something other than a regular file (a FIFO, a device, a folder), looked at without
// opening it; false for a regular file and for a path that names nothing.
bool NamesSpecialFile(const QString& path);
