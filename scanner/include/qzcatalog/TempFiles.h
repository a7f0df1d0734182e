// Names of the scanner's temporary files, and their removal.
#pragma once

#include <QString>

// folder + "qzmp" + a random number 0 to 7fff in lower-case hexadecimal + extension (with its dot). The name is
// reserved: the empty file is created (mode 0600, failing on any existing entry, a dangling link too), and a
// new number is drawn while the name is taken. An empty name when the folder cannot take the file or all
// 32768 names are taken.
QString GetTempName(const QString& folder, const QString& extension);

// Deletes a file, making it writable first: 1 deleted or absent, 0 not deleted after 10 tries 2 seconds apart
// (reported on the message list as "Cannot delete temporary file: '<path>'").
int DeleteFileXXX(const QString& path);
