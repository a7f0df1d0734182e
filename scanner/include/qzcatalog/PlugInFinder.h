// Finding the plug-in parser libraries of the plug-in folder, one loaded at a time.
#pragma once

#include "qzcatalog/PlugInAbi.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class CPlugInFinder {
public:
    // folder: the plug-in folder; an empty or relative folder has no plug-ins.
    explicit CPlugInFinder(const QString& folder);
    // Unloads the library that is still loaded.
    ~CPlugInFinder();
    CPlugInFinder(const CPlugInFinder&) = delete;
    CPlugInFinder& operator=(const CPlugInFinder&) = delete;

    // Loads the first "*.so" file of the folder in name order; FindNext unloads the current library and loads
    // the next one. A file that cannot be loaded is written to the log file and skipped. 0 with the module
    // handle, 1 when there are no more files.
    int32_t FindFirst(void** module);
    int32_t FindNext(void** module);
    // Name and extension of the loaded library.
    QString FileName() const;

    // The library's GetPlugInInfo and GetParserInfo: 0x80070057 with no library loaded, 0x80004005 when the
    // library does not define the export or the export throws; else the export's own status.
    int32_t GetPlugInInfo(QZ_PLUGIN_INFO* plugIn, int32_t* parserCount) const;
    int32_t GetParserInfo(int32_t parserNumber, QZ_PARSER_INFO* parser) const;

private:
    int32_t LoadFrom(qsizetype position, void** module);
    void Unload();

    QString m_folder;
    QStringList m_files;
    qsizetype m_position = -1;
    void* m_module = nullptr;
};
