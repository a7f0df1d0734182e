/*
 * Walks the *.so files of an absolute folder in case-insensitive name order, keeping at most one
 * library loaded at a time. FindFirst builds the list and FindNext goes on past the current
 * position; both unload the current library first. While a library is loaded, FileName names it
 * and the info calls reach its own exports.
 */
#include "qzcatalog/PlugInFinder.h"

#include "PlugInLibrary.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QDir>

namespace {

constexpr int32_t kNoMoreFiles = 1;

template <typename Fn, typename... Args>
int32_t callExport(void* module, const char* name, Args... args)
{
    // A missing module, a missing own export or an exception thrown by the export each become an
    // error code, so nothing from the plug-in escapes.
    if (!module)
        return QZ_E_INVALIDARG;
    auto* function = reinterpret_cast<Fn>(FindOwnExport(module, name));
    if (!function)
        return QZ_E_FAIL;
    try {
        return function(args...);
    } catch (...) {
        return QZ_E_FAIL;
    }
}

} // namespace

CPlugInFinder::CPlugInFinder(const QString& folder) : m_folder(folder) {}

CPlugInFinder::~CPlugInFinder()
{
    Unload();
}

int32_t CPlugInFinder::FindFirst(void** module)
{
    Unload();
    m_files.clear();
    // A relative folder leaves the list empty, so LoadFrom returns kNoMoreFiles at once.
    if (QDir::isAbsolutePath(m_folder))
        m_files = QDir(m_folder).entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return LoadFrom(0, module);
}

int32_t CPlugInFinder::FindNext(void** module)
{
    Unload();
    // Once the list is used up, m_position equals its size, so the loop does not run and
    // kNoMoreFiles comes back again.
    return LoadFrom(m_position + 1, module);
}

QString CPlugInFinder::FileName() const
{
    // m_module is set only after a successful load at m_position, so the index is in range.
    return m_module ? m_files.at(m_position) : QString();
}

int32_t CPlugInFinder::GetPlugInInfo(QZ_PLUGIN_INFO* plugIn, int32_t* parserCount) const
{
    return callExport<QzGetPlugInInfoFn>(m_module, "GetPlugInInfo", plugIn, parserCount);
}

int32_t CPlugInFinder::GetParserInfo(int32_t parserNumber, QZ_PARSER_INFO* parser) const
{
    return callExport<QzGetParserInfoFn>(m_module, "GetParserInfo", parserNumber, parser);
}

int32_t CPlugInFinder::LoadFrom(qsizetype position, void** module)
{
    for (m_position = position; m_position < m_files.size(); ++m_position) {
        const QString path = PlugInLibraryPath(m_folder, m_files.at(m_position));
        QString error;
        m_module = LoadPlugInLibrary(path, &error);
        if (m_module) {
            *module = m_module;
            return QZ_S_OK;
        }
        SendText2LogFile(QStringLiteral("Cannot load plug-in '%1': %2").arg(path, error), 0);
    }
    *module = nullptr;
    return kNoMoreFiles;
}

void CPlugInFinder::Unload()
{
    UnloadPlugInLibrary(m_module);
    m_module = nullptr;
}
