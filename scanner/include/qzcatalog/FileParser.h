// The parser session host: every parser (built in, in a plug-in library, or an external command) is used through
// one session per file, addressed by its index in the host's session list.
#pragma once

#include "qzcatalog/PlugInAbi.h"
#include "qzcatalog/ProcessRunner.h"
#include "qzcatalog/ScannerRecords.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// The number of the built-in plain-text parser, which reads what an external command wrote.
constexpr uint32_t QZ_PLAIN_TEXT_PARSER = 4;

class CParserHostBase;

// The built-in parsers, reached by their number (QZ_PARSER_SESSION::parserNumber): open and close take it
// explicitly, the other operations read it from the session. Statuses as the plug-in exports of the same names.
class IBuiltInParsers {
public:
    virtual ~IBuiltInParsers() = default;
    virtual int32_t Open(uint32_t parserNumber, QZ_PARSER_SESSION* session) = 0;
    virtual int32_t Close(uint32_t parserNumber, QZ_PARSER_SESSION* session) = 0;
    virtual int32_t GetFileInfo(QZ_PARSER_SESSION* session, char16_t** alias) = 0;
    virtual int32_t GetTextCount(QZ_PARSER_SESSION* session, int32_t* count) = 0;
    virtual int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t index, int32_t* length) = 0;
    virtual int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t index, char16_t* buffer, int32_t room,
                                 int32_t* delivered) = 0;
    virtual int32_t GetImageCount(QZ_PARSER_SESSION* session, int32_t* count) = 0;
    virtual int32_t GetImageInfo(QZ_PARSER_SESSION* session, int32_t index, QZ_IMAGE_INFO* info) = 0;
    virtual int32_t GetImageThumbnail(QZ_PARSER_SESSION* session, int32_t index, QZ_THUMBNAIL* thumbnail) = 0;
    virtual int32_t ChangeDirectory(QZ_PARSER_SESSION* session, const char16_t* folder) = 0;
    virtual int32_t FindFirst(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry) = 0;
    virtual int32_t FindNext(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry) = 0;
    virtual int32_t Extract(QZ_PARSER_SESSION* session, const char16_t* entry, const char16_t* target) = 0;
};

// Makes the built-in parsers' shared state for a host; the host owns it until it is destroyed.
using BuiltInParsersFactory = std::function<std::unique_ptr<IBuiltInParsers>(CParserHostBase& host)>;

// What every parser reads: the parameter block, the state block, the folders, and the name of the file that the
// last archive extraction wrote.
class CParserHostBase {
public:
    CParserHostBase(QZ_SHARED_PARSER* state, const QString& tempFolder, const QString& plugInFolder);
    virtual ~CParserHostBase();
    CParserHostBase(const CParserHostBase&) = delete;
    CParserHostBase& operator=(const CParserHostBase&) = delete;

    QZ_PARSER_SETTINGS& Settings() { return m_settings; }
    QZ_SHARED_PARSER* State() const { return m_state; }
    const QString& TempFolder() const { return m_tempFolder; }
    const QString& PlugInFolder() const { return m_plugInFolder; }
    // Emptied by the scan before every extraction; the archive parsers that extract to a file of their own
    // put its name here.
    QString& ExtractedFileName() { return m_extractedFileName; }

private:
    QZ_PARSER_SETTINGS m_settings{};
    QZ_SHARED_PARSER* m_state;
    QString m_tempFolder;
    QString m_plugInFolder;
    QString m_extractedFileName;
};

// The host of the built-in parsers' shared state.
class CBuiltInParserHost : public CParserHostBase {
public:
    CBuiltInParserHost(QZ_SHARED_PARSER* state, const QString& tempFolder, const QString& plugInFolder,
                       const BuiltInParsersFactory& builtInParsers);
    ~CBuiltInParserHost() override;

protected:
    // Null when the host was made without built-in parsers.
    IBuiltInParsers* BuiltIns() const { return m_builtIns.get(); }

private:
    std::unique_ptr<IBuiltInParsers> m_builtIns;
};

class CFileParser : public CBuiltInParserHost {
public:
    // Made by the scan for one scan; the state block's parser and plug-in tables must stay unchanged while it
    // lives. commandTimeout limits each external command.
    CFileParser(QZ_SHARED_PARSER* state, const QString& tempFolder, const QString& plugInFolder,
                const BuiltInParsersFactory& builtInParsers,
                std::chrono::milliseconds commandTimeout = QZ_EXTERNAL_COMMAND_TIMEOUT);
    ~CFileParser() override;

    // The address of the parameter block; 0x80070057 for a null output.
    int32_t GetParserSettings(QZ_PARSER_SETTINGS** settings);

    // Opens a session on the file with parser parserIndex of the parser table and appends it to the session
    // list: 0 with its index; 0xA000000B a password is needed or wrong; 0xA000000C the file is encrypted;
    // 0x80070057 for an empty file name or a null output; 0x80004005 for every other failure.
    int32_t OpenSession(const QString& fileName, int32_t* sessionIndex, int32_t parserIndex);
    // Closes the session and removes it: the sessions behind it move down one place. 0x80004005 when the parser
    // fails to close (the session stays in the list), 0x80070057 for an index outside the list.
    int32_t CloseSession(int32_t sessionIndex);
    int32_t SessionCount() const { return int32_t(m_sessions.size()); }

    // The session operations: the plug-in exports' arguments with the session index in place of the session.
    // 0x80070057 for an index outside the list; 0x80004005 when the session's parser has no such operation or
    // the parser throws.
    int32_t GetFileInfo(int32_t sessionIndex, char16_t** alias);
    int32_t GetTextCount(int32_t sessionIndex, int32_t* count);
    // A negative length is a failure.
    int32_t GetTextInfo(int32_t sessionIndex, int32_t textIndex, int32_t* length);
    // Never reports more units than room.
    int32_t GetTextFirst(int32_t sessionIndex, int32_t textIndex, char16_t* buffer, int32_t room,
                         int32_t* delivered);
    int32_t GetImageCount(int32_t sessionIndex, int32_t* count);
    int32_t GetImageInfo(int32_t sessionIndex, int32_t imageIndex, QZ_IMAGE_INFO* info);
    int32_t GetImageThumbnail(int32_t sessionIndex, int32_t imageIndex, QZ_THUMBNAIL* thumbnail);
    int32_t ChangeDirectory(int32_t sessionIndex, const char16_t* folder);
    // The entry's name is always terminated.
    int32_t FindFirst(int32_t sessionIndex, QZ_ARCHIVE_INFO* entry);
    int32_t FindNext(int32_t sessionIndex, QZ_ARCHIVE_INFO* entry);
    int32_t Extract(int32_t sessionIndex, const char16_t* entryName, const char16_t* target);

private:
    struct SSession;

    SSession* Session(int32_t sessionIndex) const;
    int32_t OpenPlugIn(SSession& session);
    int32_t OpenExternal(SSession& session);
    int32_t RunExternal(SSession& session, const QString& output);
    int32_t ClosePlugIn(SSession& session);
    using FindOperation = int32_t (IBuiltInParsers::*)(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*);
    // FindFirst or FindNext: the caller's room for the name is set and the name is always terminated.
    int32_t FindEntry(int32_t sessionIndex, QZ_ARCHIVE_INFO* entry, QZE_SessionExport slot, const char* name,
                      FindOperation builtIn);
    // The session's plug-in export in a slot of its cache, looked up the first time; null when the plug-in
    // library is not loaded or lacks it.
    void* PlugInExport(SSession& session, QZE_SessionExport slot, const char* name);
    QZ_PLUGIN_INFO* PlugInOf(const SSession& session) const;
    // Runs an operation by the kind of the session's parser: built-in (and, where textOperation, external
    // command) through the built-in parsers, plug-in through its export.
    template <typename Fn, typename BuiltIn, typename... Args>
    int32_t Dispatch(int32_t sessionIndex, QZE_SessionExport slot, const char* name, bool textOperation,
                     BuiltIn builtIn, Args... args);

    std::chrono::milliseconds m_commandTimeout;
    std::vector<std::unique_ptr<SSession>> m_sessions;
};
