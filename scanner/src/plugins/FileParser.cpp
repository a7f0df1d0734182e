/*
 * Hosts a scan's file parsers. A session is opened against one parser of the shared state and kept
 * as a record whose settings, temp folder and file name point into storage the session owns. Each
 * later call is routed by session index to the built-in parsers, to a plug-in library's exported
 * function, or, for an external command, to the built-in plain-text parser reading the command's
 * output. Every call into a parser is wrapped so that an exception becomes a failure status.
 * Session indexes are positions in a vector, so closing a session shifts the indexes of all later
 * ones.
 */
#include "qzcatalog/FileParser.h"

#include "PlugInLibrary.h"

#include "qzcatalog/KelParser.h"
#include "qzcatalog/RecordText.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/QzStatus.h"

#include <QFileInfo>

#include <algorithm>
#include <string>

namespace {

// A status that an open passes on; every other failure becomes 0x80004005.
int32_t openResult(int32_t status)
{
    // Password and encryption statuses reach the caller unchanged, so they can be told apart from
    // a plain failure.
    if (status == QZ_S_OK || status == QZ_E_PASSWORD || status == QZ_E_FILE_ENCRYPTED)
        return status;
    return QZ_E_FAIL;
}

template <typename Call>
int32_t guarded(Call call)
{
    // An exception thrown out of any parser call, plug-ins included, is reported as QZ_E_FAIL
    // instead of unwinding through the scanner.
    try {
        return call();
    } catch (...) {
        return QZ_E_FAIL;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

CParserHostBase::CParserHostBase(QZ_SHARED_PARSER* state, const QString& tempFolder, const QString& plugInFolder)
    : m_state(state), m_tempFolder(tempFolder), m_plugInFolder(plugInFolder)
{
    // These defaults are what every session's record points to, and they can be changed through
    // the pointer that GetParserSettings hands out.
    m_settings.codePage = 0;
    m_settings.thumbnailWidth = 96;
    m_settings.thumbnailHeight = 96;
    m_settings.thumbnailDepth = 8;
    m_settings.thumbnailFormat = 4;
}

CParserHostBase::~CParserHostBase() = default;

CBuiltInParserHost::CBuiltInParserHost(QZ_SHARED_PARSER* state, const QString& tempFolder,
                                       const QString& plugInFolder, const BuiltInParsersFactory& builtInParsers)
    : CParserHostBase(state, tempFolder, plugInFolder)
{
    // Without a factory there are no built-ins, and built-in and external sessions then fail to
    // open.
    if (builtInParsers)
        m_builtIns = builtInParsers(*this);
}

CBuiltInParserHost::~CBuiltInParserHost() = default;

// ---------------------------------------------------------------------------------------------------------------

struct CFileParser::SSession {
    // The record's tempFolder and fileName point into the strings below. Sessions sit behind
    // unique_ptr, so the vector growing or erasing never moves them.
    QZ_PARSER_SESSION record{};
    std::u16string tempFolder;
    std::u16string fileName;
    QString outputFile;  // the text file of an external command, removed at the close

    // The pointer is renewed on every call, because assigning a new name may reallocate the
    // string.
    void SetFileName(const QString& name)
    {
        fileName = ToU16(name);
        record.fileName = fileName.c_str();
    }
    // The record's pointers are cleared along with the strings they pointed into.
    void FreeCopies()
    {
        record.tempFolder = nullptr;
        record.fileName = nullptr;
        tempFolder.clear();
        fileName.clear();
    }
};

CFileParser::CFileParser(QZ_SHARED_PARSER* state, const QString& tempFolder, const QString& plugInFolder,
                         const BuiltInParsersFactory& builtInParsers, std::chrono::milliseconds commandTimeout)
    : CBuiltInParserHost(state, tempFolder, plugInFolder, builtInParsers), m_commandTimeout(commandTimeout)
{
}

CFileParser::~CFileParser() = default;

int32_t CFileParser::GetParserSettings(QZ_PARSER_SETTINGS** settings)
{
    if (!settings)
        return QZ_E_INVALIDARG;
    *settings = &Settings();
    return QZ_S_OK;
}

int32_t CFileParser::OpenSession(const QString& fileName, int32_t* sessionIndex, int32_t parserIndex)
{
    if (fileName.isEmpty() || !sessionIndex)
        return QZ_E_INVALIDARG;
    // A missing state or a parser index outside state.parsers is treated as a failure, not as a
    // bad argument.
    if (!State() || parserIndex < 0 || size_t(parserIndex) >= State()->parsers.size())
        return QZ_E_FAIL;
    // A FIFO or a device put in the place of a listed file would stop a parser that opens it; none opens it.
    if (NamesSpecialFile(fileName))
        return QZ_E_FAIL;
    QZ_PARSER_INFO* parser = State()->parsers[size_t(parserIndex)].get();

    // The record is filled before the open because the parser reads its settings, temp folder,
    // file name and parser info from it.
    auto session = std::make_unique<SSession>();
    session->tempFolder = ToU16(TempFolder());
    session->record.settings = &Settings();
    session->record.tempFolder = session->tempFolder.c_str();
    session->SetFileName(fileName);
    session->record.parserNumber = parser->parserNumber;
    session->record.parserInfo = parser;

    int32_t status = QZ_E_FAIL;
    switch (parser->kind) {
    case QZ_PARSER_BUILTIN:
        if (BuiltIns())
            status = guarded([&] { return BuiltIns()->Open(parser->parserNumber, &session->record); });
        break;
    case QZ_PARSER_PLUGIN:
        status = OpenPlugIn(*session);
        break;
    case QZ_PARSER_EXTERNAL:
        status = OpenExternal(*session);
        break;
    default:
        break;
    }
    // On failure the session is dropped and no index is handed out.
    status = openResult(status);
    if (status != QZ_S_OK)
        return status;
    // The new session's index is its position, which is the last one.
    m_sessions.push_back(std::move(session));
    *sessionIndex = int32_t(m_sessions.size() - 1);
    return QZ_S_OK;
}

int32_t CFileParser::CloseSession(int32_t sessionIndex)
{
    SSession* session = Session(sessionIndex);
    if (!session)
        return QZ_E_INVALIDARG;
    QZ_PARSER_SESSION* record = &session->record;
    int32_t status = QZ_E_FAIL;
    // An external session is closed through the built-in plain-text parser that read its output,
    // and that output file is then removed.
    switch (record->parserInfo->kind) {
    case QZ_PARSER_BUILTIN:
    case QZ_PARSER_EXTERNAL:
        if (BuiltIns())
            status = guarded([&] { return BuiltIns()->Close(record->parserNumber, record); });
        if (!session->outputFile.isEmpty())
            CKelParser::DeleteFileXXX(session->outputFile);
        break;
    case QZ_PARSER_PLUGIN:
        status = ClosePlugIn(*session);
        break;
    default:
        break;
    }
    // The copies are freed even when the close failed. A failed session stays at its index.
    session->FreeCopies();
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // Erasing moves each later session down by one index.
    m_sessions.erase(m_sessions.begin() + sessionIndex);
    return QZ_S_OK;
}

CFileParser::SSession* CFileParser::Session(int32_t sessionIndex) const
{
    if (sessionIndex < 0 || size_t(sessionIndex) >= m_sessions.size())
        return nullptr;
    return m_sessions[size_t(sessionIndex)].get();
}

QZ_PLUGIN_INFO* CFileParser::PlugInOf(const SSession& session) const
{
    const uint32_t index = session.record.parserInfo->plugInIndex;
    // Record 0 is the built-in set, which has no library.
    if (!State() || index == 0 || index >= State()->plugIns.size())
        return nullptr;
    return State()->plugIns[index].get();
}

int32_t CFileParser::OpenPlugIn(SSession& session)
{
    QZ_PLUGIN_INFO* plugIn = PlugInOf(session);
    if (!plugIn)
        return QZ_E_FAIL;
    // The library is loaded by the plug-in's first session. If the load fails, module stays null
    // and the export lookup below fails.
    if (!plugIn->module) {
        // Stays loaded until the end of the scan.
        const QString path = PlugInLibraryPath(PlugInFolder(), QString::fromUtf16(plugIn->fileName));
        if (!path.isEmpty())
            plugIn->module = LoadPlugInLibrary(path, nullptr);
    }
    auto* open = reinterpret_cast<QzOpenPlugInSessionFn>(
        PlugInExport(session, QZ_EXPORT_OPEN_SESSION, "OpenPlugInSession"));
    if (!open)
        return QZ_E_FAIL;
    return guarded([&] { return open(int32_t(session.record.parserNumber), &session.record); });
}

int32_t CFileParser::ClosePlugIn(SSession& session)
{
    auto* close = reinterpret_cast<QzClosePlugInSessionFn>(
        PlugInExport(session, QZ_EXPORT_CLOSE_SESSION, "ClosePlugInSession"));
    if (!close)
        return QZ_E_FAIL;
    return guarded([&] { return close(int32_t(session.record.parserNumber), &session.record); });
}

void* CFileParser::PlugInExport(SSession& session, QZE_SessionExport slot, const char* name)
{
    // Each session caches each export slot, so a name is found once per session. A lookup that
    // failed is tried again on the next call.
    void*& cached = session.record.exports[slot];
    if (!cached) {
        const QZ_PLUGIN_INFO* plugIn = PlugInOf(session);
        if (plugIn && plugIn->module)
            cached = FindOwnExport(plugIn->module, name);
    }
    return cached;
}

int32_t CFileParser::OpenExternal(SSession& session)
{
    // GetTempName reserves a unique name by creating the file, which is deleted again if the open
    // fails.
    const QString output = CKelParser::GetTempName(TempFolder(), QStringLiteral(".txt"));
    if (output.isEmpty())
        return QZ_E_FAIL;
    const int32_t status = RunExternal(session, output);
    if (status != QZ_S_OK)
        CKelParser::DeleteFileXXX(output);
    return status;
}

int32_t CFileParser::RunExternal(SSession& session, const QString& output)
{
    const QZ_PARSER_INFO& parser = *session.record.parserInfo;
    const QString input = QString::fromStdU16String(session.fileName);
    const QStringList arguments =
        BuildCommandArguments(QString::fromUtf16(parser.commandTemplate), input, output);
    // The name was reserved by creating the file; without this, "no output file" could not be told apart.
    CKelParser::DeleteFileXXX(output);
    // Any process result other than Finished fails the open.
    if (RunProcess(QString::fromUtf16(parser.commandPath), arguments, &State()->runState, m_commandTimeout)
        != QZE_ProcessResult::Finished)
        return QZ_E_FAIL;
    // The command must have written the output file, and reading it needs the built-in parsers.
    if (!QFileInfo::exists(output) || !BuiltIns())
        return QZ_E_FAIL;
    // From here on the session reads the output as plain text: its file name and parser number are
    // switched over. The output file is recorded for removal at the close only when this open
    // succeeded.
    session.SetFileName(output);
    session.record.parserNumber = QZ_PLAIN_TEXT_PARSER;
    const int32_t status = guarded([&] { return BuiltIns()->Open(QZ_PLAIN_TEXT_PARSER, &session.record); });
    if (status == QZ_S_OK)
        session.outputFile = output;
    return status;
}

// Routes one call by the session's parser kind, passing the record first and then args. External
// sessions answer only text calls, through the built-in parser that opened their output. Built-ins
// are called through the member pointer. Plug-ins are called through the export found by slot and
// name, cast to Fn; a missing export fails.
template <typename Fn, typename BuiltIn, typename... Args>
int32_t CFileParser::Dispatch(int32_t sessionIndex, QZE_SessionExport slot, const char* name, bool textOperation,
                              BuiltIn builtIn, Args... args)
{
    SSession* session = Session(sessionIndex);
    if (!session)
        return QZ_E_INVALIDARG;
    QZ_PARSER_SESSION* record = &session->record;
    switch (record->parserInfo->kind) {
    case QZ_PARSER_EXTERNAL:
        if (!textOperation)
            return QZ_E_FAIL;
        [[fallthrough]];
    case QZ_PARSER_BUILTIN:
        if (!BuiltIns())
            return QZ_E_FAIL;
        return guarded([&] { return (BuiltIns()->*builtIn)(record, args...); });
    case QZ_PARSER_PLUGIN:
        if (auto* function = reinterpret_cast<Fn>(PlugInExport(*session, slot, name)))
            return guarded([&] { return function(record, args...); });
        return QZ_E_FAIL;
    default:
        return QZ_E_FAIL;
    }
}

int32_t CFileParser::GetFileInfo(int32_t sessionIndex, char16_t** alias)
{
    return Dispatch<QzGetFileInfoFn>(sessionIndex, QZ_EXPORT_GET_FILE_INFO, "GetFileInfo", false,
                                     &IBuiltInParsers::GetFileInfo, alias);
}

int32_t CFileParser::GetTextCount(int32_t sessionIndex, int32_t* count)
{
    return Dispatch<QzGetTextCountFn>(sessionIndex, QZ_EXPORT_GET_TEXT_COUNT, "GetTextCount", true,
                                      &IBuiltInParsers::GetTextCount, count);
}

int32_t CFileParser::GetTextInfo(int32_t sessionIndex, int32_t textIndex, int32_t* length)
{
    const int32_t status = Dispatch<QzGetTextInfoFn>(sessionIndex, QZ_EXPORT_GET_TEXT_INFO, "GetTextInfo", true,
                                                     &IBuiltInParsers::GetTextInfo, textIndex, length);
    // A negative length is refused even when the parser reported success.
    if (status == QZ_S_OK && length && *length < 0)
        return QZ_E_FAIL;
    return status;
}

int32_t CFileParser::GetTextFirst(int32_t sessionIndex, int32_t textIndex, char16_t* buffer, int32_t room,
                                  int32_t* delivered)
{
    const int32_t status =
        Dispatch<QzGetTextFirstFn>(sessionIndex, QZ_EXPORT_GET_TEXT_FIRST, "GetTextFirst", true,
                                   &IBuiltInParsers::GetTextFirst, textIndex, buffer, room, delivered);
    // The delivered count is clamped to between 0 and room whatever the parser wrote, even after a
    // failure. For example, 50 delivered with room 40 reads 40, and a negative room gives 0.
    if (delivered)
        *delivered = std::clamp(*delivered, 0, std::max(room, 0));
    return status;
}

int32_t CFileParser::GetImageCount(int32_t sessionIndex, int32_t* count)
{
    return Dispatch<QzGetImageCountFn>(sessionIndex, QZ_EXPORT_GET_IMAGE_COUNT, "GetImageCount", false,
                                       &IBuiltInParsers::GetImageCount, count);
}

int32_t CFileParser::GetImageInfo(int32_t sessionIndex, int32_t imageIndex, QZ_IMAGE_INFO* info)
{
    return Dispatch<QzGetImageInfoFn>(sessionIndex, QZ_EXPORT_GET_IMAGE_INFO, "GetImageInfo", false,
                                      &IBuiltInParsers::GetImageInfo, imageIndex, info);
}

int32_t CFileParser::GetImageThumbnail(int32_t sessionIndex, int32_t imageIndex, QZ_THUMBNAIL* thumbnail)
{
    return Dispatch<QzGetImageThumbnailFn>(sessionIndex, QZ_EXPORT_GET_IMAGE_THUMBNAIL, "GetImageThumbnail", false,
                                           &IBuiltInParsers::GetImageThumbnail, imageIndex, thumbnail);
}

int32_t CFileParser::ChangeDirectory(int32_t sessionIndex, const char16_t* folder)
{
    return Dispatch<QzChangeDirectoryFn>(sessionIndex, QZ_EXPORT_CHANGE_DIRECTORY, "ChangeDirectory", false,
                                         &IBuiltInParsers::ChangeDirectory, folder);
}

int32_t CFileParser::FindFirst(int32_t sessionIndex, QZ_ARCHIVE_INFO* entry)
{
    return FindEntry(sessionIndex, entry, QZ_EXPORT_FIND_FIRST, "FindFirst", &IBuiltInParsers::FindFirst);
}

int32_t CFileParser::FindNext(int32_t sessionIndex, QZ_ARCHIVE_INFO* entry)
{
    return FindEntry(sessionIndex, entry, QZ_EXPORT_FIND_NEXT, "FindNext", &IBuiltInParsers::FindNext);
}

int32_t CFileParser::FindEntry(int32_t sessionIndex, QZ_ARCHIVE_INFO* entry, QZE_SessionExport slot,
                               const char* name, FindOperation builtIn)
{
    // nameRoom tells the parser how many units the name buffer holds. After the call the last unit
    // is set to 0, so the name is terminated.
    if (entry)
        entry->nameRoom = QZ_ARCHIVE_ENTRY_NAME_UNITS;
    // The export of either slot is called as QzFindFirstFn.
    const int32_t status = Dispatch<QzFindFirstFn>(sessionIndex, slot, name, false, builtIn, entry);
    if (entry)
        entry->name[QZ_ARCHIVE_ENTRY_NAME_UNITS - 1] = 0;
    return status;
}

int32_t CFileParser::Extract(int32_t sessionIndex, const char16_t* entryName, const char16_t* target)
{
    return Dispatch<QzExtractFn>(sessionIndex, QZ_EXPORT_EXTRACT, "Extract", false, &IBuiltInParsers::Extract,
                                 entryName, target);
}
