// Loading plug-in libraries and finding their own exports.
#pragma once

#include <QString>

// The path of a library in the plug-in folder; empty when the folder is not an absolute path, so that nothing is
// ever loaded relative to the current folder or through the loader's search path.
QString PlugInLibraryPath(const QString& folder, const QString& fileName);
// Loads the library at an absolute path with every symbol bound now and kept local; null when it cannot be
// loaded, with the loader's reason in error.
void* LoadPlugInLibrary(const QString& absolutePath, QString* error);
// The export of that name defined by the library itself; null when the library has none. A symbol that dlsym
// finds in one of the library's dependencies does not count.
void* FindOwnExport(void* module, const char* name);
void UnloadPlugInLibrary(void* module);
