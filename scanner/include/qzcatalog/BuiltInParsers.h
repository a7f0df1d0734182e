// The scanner's thirteen own parsers behind the session host: each operation of a session goes to the object
// that the session's open made for its kind.
#pragma once

#include "qzcatalog/FileParser.h"
#include "qzcatalog/PictureWorker.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

class CXlsReader;
class CBuiltInKind;

// The built-in parser numbers.
enum QZE_BuiltInParser : uint32_t {
    QZ_BUILTIN_ZIP = 0,
    QZ_BUILTIN_RAR = 1,
    QZ_BUILTIN_CAB = 2,
    QZ_BUILTIN_ICON = 3,
    QZ_BUILTIN_PLAIN_TEXT = 4,
    QZ_BUILTIN_IMAGE = 5,
    QZ_BUILTIN_HTML = 6,
    QZ_BUILTIN_RTF = 7,
    QZ_BUILTIN_PDF = 8,
    QZ_BUILTIN_EXCEL = 9,
    QZ_BUILTIN_WORD = 10,
    QZ_BUILTIN_MP3 = 11,
    QZ_BUILTIN_FLASH = 12,
};

// The Excel reader that the built-in parsers share: one workbook at a time, that of the session that opened it
// last.
struct SSharedExcelReader
{
    std::unique_ptr<CXlsReader> reader;
    const QZ_PARSER_SESSION* owner = nullptr;
};

class CBuiltInParsers : public IBuiltInParsers {
public:
    // pictureWorker: the picture worker program; empty for the one installed beside the scanner.
    explicit CBuiltInParsers(CParserHostBase& host, const QString& pictureWorker = QString());
    ~CBuiltInParsers() override;
    CBuiltInParsers(const CBuiltInParsers&) = delete;
    CBuiltInParsers& operator=(const CBuiltInParsers&) = delete;

    // 0; QZ_E_PASSWORD and QZ_E_FILE_ENCRYPTED where the kind says so; QZ_E_FAIL when the file cannot be read
    // by the kind; QZ_E_INVALIDARG for a missing session.
    int32_t Open(uint32_t parserNumber, QZ_PARSER_SESSION* session) override;
    // Releases what the open made and deletes the kind's temporary files.
    int32_t Close(uint32_t parserNumber, QZ_PARSER_SESSION* session) override;
    int32_t GetFileInfo(QZ_PARSER_SESSION* session, char16_t** alias) override;
    int32_t GetTextCount(QZ_PARSER_SESSION* session, int32_t* count) override;
    int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t index, int32_t* length) override;
    int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t index, char16_t* buffer, int32_t room,
                         int32_t* delivered) override;
    int32_t GetImageCount(QZ_PARSER_SESSION* session, int32_t* count) override;
    int32_t GetImageInfo(QZ_PARSER_SESSION* session, int32_t index, QZ_IMAGE_INFO* info) override;
    int32_t GetImageThumbnail(QZ_PARSER_SESSION* session, int32_t index, QZ_THUMBNAIL* thumbnail) override;
    int32_t ChangeDirectory(QZ_PARSER_SESSION* session, const char16_t* folder) override;
    int32_t FindFirst(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry) override;
    int32_t FindNext(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry) override;
    // RAR and CAB entries are handed over through the host's extracted-name string.
    int32_t Extract(QZ_PARSER_SESSION* session, const char16_t* entry, const char16_t* target) override;

private:
    int32_t OpenKind(uint32_t parserNumber, QZ_PARSER_SESSION& session, std::unique_ptr<CBuiltInKind>* kind);
    CBuiltInKind* KindOf(const QZ_PARSER_SESSION* session) const;

    CParserHostBase& m_host;
    // Started with the first picture; outlives the sessions' picture readers.
    CPictureWorker m_pictureWorker;
    SSharedExcelReader m_excel;
    std::unordered_map<const QZ_PARSER_SESSION*, std::unique_ptr<CBuiltInKind>> m_sessions;
};

// The factory that the scan hands to its CFileParser.
std::unique_ptr<IBuiltInParsers> MakeBuiltInParsers(CParserHostBase& host);
