/*
 * Resolves plug-in paths only under an absolute folder, loads libraries with dlopen, and looks up
 * exports, accepting only those the library defines itself.
 */
#include "PlugInLibrary.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <link.h>

QString PlugInLibraryPath(const QString& folder, const QString& fileName)
{
    if (!QDir::isAbsolutePath(folder))
        return {};
    return QDir::cleanPath(folder + QLatin1Char('/') + fileName);
}

void* LoadPlugInLibrary(const QString& absolutePath, QString* error)
{
    void* module = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module && error) {
        const char* reason = dlerror();
        *error = reason ? QString::fromLocal8Bit(reason) : QString();
    }
    return module;
}

void* FindOwnExport(void* module, const char* name)
{
    if (!module)
        return nullptr;
    void* symbol = dlsym(module, name);
    if (!symbol)
        return nullptr;
    // dlsym also searches the library's dependencies, so the link map of the object holding the
    // symbol is compared with the library's own; if either lookup fails, nothing is returned.
    link_map* ownMap = nullptr;
    link_map* symbolMap = nullptr;
    Dl_info info{};
    if (dlinfo(module, RTLD_DI_LINKMAP, &ownMap) != 0
        || dladdr1(symbol, &info, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return symbolMap == ownMap ? symbol : nullptr;
}

void UnloadPlugInLibrary(void* module)
{
    if (module)
        dlclose(module);
}
