/*
 * Registers plug-ins into the shared state. RegisterPlugIns loads each library in turn through the
 * finder and asks it for its plug-in record. If that call succeeds, the record is kept and each
 * parser it reports is requested by number. Only usable parsers are kept, each pointing back at
 * its plug-in record by index. Every text the plug-in could have written is forced to end inside
 * its array.
 */
#include "qzcatalog/PlugInRegistration.h"

#include "PlugInLibrary.h"

#include "qzcatalog/PlugInFinder.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Copies at most units - 1 units of text and terminates.
template <size_t N>
void copyText(char16_t (&target)[N], const QString& text)
{
    // With N = 4 and "abcdef", three units "abc" are copied and target[3] is set to 0.
    const size_t units = std::min(size_t(text.size()), N - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), units, target);
    target[units] = 0;
}

template <size_t N>
void terminate(char16_t (&text)[N])
{
    // A plug-in may fill an array to its end with no terminator; this makes the last unit end it.
    text[N - 1] = 0;
}

bool isUsable(const QZ_PARSER_INFO& parser)
{
    // Rejects a null guid or name, a negative extension count, or a positive count with no
    // extension array.
    return parser.guid && parser.name && parser.extensionCount >= 0
        && (parser.extensionCount == 0 || parser.extensions);
}

void sanitiseExtensions(QZ_PARSER_INFO& parser)
{
    for (int32_t i = 0; i < parser.extensionCount; ++i) {
        QZ_PARSER_EXTENSION& entry = parser.extensions[i];
        terminate(entry.extension);
        terminate(entry.description);
        // Keeps only the category bits in QZ_CATEGORY_ALL.
        entry.categories &= QZ_CATEGORY_ALL;
    }
}

void registerParsers(QZ_SHARED_PARSER& state, const CPlugInFinder& finder, int32_t count, uint32_t plugInIndex)
{
    for (int32_t number = 0; number < count; ++number) {
        QzParserInfoPtr parser = NewParserInfo();
        parser->kind = QZ_PARSER_PLUGIN;  // so that a dropped record frees what the plug-in handed over
        if (QZ_FAILED(finder.GetParserInfo(number, parser.get())) || !isUsable(*parser))
            continue;
        sanitiseExtensions(*parser);
        terminate(parser->commandPath);
        terminate(parser->commandTemplate);
        // Set again because GetParserInfo wrote into the same record and may have changed it.
        parser->kind = QZ_PARSER_PLUGIN;
        // The number this parser was asked by, so it can be asked for again.
        parser->parserNumber = uint32_t(number);
        parser->plugInIndex = plugInIndex;
        state.parsers.push_back(std::move(parser));
    }
}

// The loaded library's record and its parsers, or a line in the log file when it does not register.
void registerLibrary(QZ_SHARED_PARSER& state, const CPlugInFinder& finder, const QString& plugInFolder)
{
    auto plugIn = std::make_unique<QZ_PLUGIN_INFO>();
    copyText(plugIn->folder, plugInFolder);
    copyText(plugIn->fileName, finder.FileName());
    int32_t count = 0;
    const int32_t status = finder.GetPlugInInfo(plugIn.get(), &count);
    if (QZ_FAILED(status)) {
        // The record is dropped, so any notice the plug-in set on it is freed here.
        std::free(const_cast<char16_t*>(plugIn->notice));
        SendText2LogFile(QStringLiteral("Plug-in '%1%2' did not register (0x%3)")
                             .arg(plugInFolder, finder.FileName())
                             .arg(uint32_t(status), 8, 16, QLatin1Char('0')),
                         0);
        return;
    }
    // The plug-in had the whole record and may have overwritten the names copied in above.
    terminate(plugIn->folder);
    terminate(plugIn->fileName);
    // The finder unloads this library on its next step, so the record keeps no handle.
    plugIn->module = nullptr;
    state.plugIns.push_back(std::move(plugIn));
    // The index of the record just pushed; the third registered plug-in gives 2.
    registerParsers(state, finder, count, uint32_t(state.plugIns.size() - 1));
}

} // namespace

void RegisterPlugIns(QZ_SHARED_PARSER& state, const QString& plugInFolder)
{
    CPlugInFinder finder(plugInFolder);
    void* module = nullptr;
    // The loop stops at the first status other than QZ_S_OK. The finder's destructor then unloads
    // the last library.
    for (int32_t found = finder.FindFirst(&module); found == QZ_S_OK; found = finder.FindNext(&module))
        registerLibrary(state, finder, plugInFolder);
}

void UnloadPlugIns(QZ_SHARED_PARSER& state)
{
    for (const std::unique_ptr<QZ_PLUGIN_INFO>& plugIn : state.plugIns) {
        // Null records and records with no module are skipped, and a cleared module is not closed
        // twice.
        if (plugIn && plugIn->module) {
            UnloadPlugInLibrary(plugIn->module);
            plugIn->module = nullptr;
        }
    }
}
