// The per-session objects of the built-in parsers, one class per kind of file. Each operation that a kind does
// not provide fails with QZ_E_FAIL; the outputs have been checked by the dispatch.
#pragma once

#include "qzcatalog/ArchiveAdaptor.h"
#include "qzcatalog/BuiltInParsers.h"
#include "qzcatalog/IconReader.h"
#include "qzcatalog/Mp3Info.h"
#include "qzcatalog/PictureReader.h"
#include "qzshared/QzStatus.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

class CBuiltInKind {
public:
    virtual ~CBuiltInKind() = default;

    virtual int32_t GetFileInfo(char16_t**) { return QZ_E_FAIL; }
    virtual int32_t GetTextCount(int32_t* count)
    {
        *count = 1;
        return QZ_S_OK;
    }
    virtual int32_t GetTextInfo(int32_t, int32_t*) { return QZ_E_FAIL; }
    virtual int32_t GetTextFirst(int32_t, char16_t*, int32_t, int32_t*) { return QZ_E_FAIL; }
    // Kinds without pictures leave the count as it is.
    virtual int32_t GetImageCount(int32_t*) { return QZ_S_OK; }
    virtual int32_t GetImageInfo(int32_t, QZ_IMAGE_INFO*) { return QZ_E_FAIL; }
    virtual int32_t GetImageThumbnail(int32_t, QZ_THUMBNAIL*) { return QZ_E_FAIL; }
    virtual CArchiveAdaptor* Archive() { return nullptr; }
};

// ZIP, RAR and CAB.
class CArchiveKind : public CBuiltInKind {
public:
    explicit CArchiveKind(std::unique_ptr<CArchiveAdaptor> adaptor) : m_adaptor(std::move(adaptor)) {}
    CArchiveAdaptor* Archive() override { return m_adaptor.get(); }

private:
    std::unique_ptr<CArchiveAdaptor> m_adaptor;
};

class CIconKind : public CBuiltInKind {
public:
    explicit CIconKind(std::unique_ptr<CIconReader> reader) : m_reader(std::move(reader)) {}
    int32_t GetImageCount(int32_t* count) override;
    int32_t GetImageInfo(int32_t index, QZ_IMAGE_INFO* info) override;
    int32_t GetImageThumbnail(int32_t index, QZ_THUMBNAIL* thumbnail) override;

private:
    std::unique_ptr<CIconReader> m_reader;
};

class CPictureKind : public CBuiltInKind {
public:
    CPictureKind(std::unique_ptr<CPictureReader> reader, const QZ_PARSER_SETTINGS& settings)
        : m_reader(std::move(reader)), m_settings(settings)
    {
    }
    int32_t GetImageCount(int32_t* count) override;
    int32_t GetImageInfo(int32_t index, QZ_IMAGE_INFO* info) override;
    int32_t GetImageThumbnail(int32_t index, QZ_THUMBNAIL* thumbnail) override;

private:
    std::unique_ptr<CPictureReader> m_reader;
    const QZ_PARSER_SETTINGS& m_settings;
};

class CMp3Kind : public CBuiltInKind {
public:
    explicit CMp3Kind(const CMp3Info& info) : m_info(info) {}
    // The alias "artist - album - title"; QZ_E_FAIL when the file has none.
    int32_t GetFileInfo(char16_t** alias) override;

private:
    CMp3Info m_info;
};

class CExcelKind : public CBuiltInKind {
public:
    CExcelKind(SSharedExcelReader& excel, const QZ_PARSER_SESSION* session) : m_excel(excel), m_session(session) {}
    ~CExcelKind() override;
    int32_t GetTextCount(int32_t* count) override;
    int32_t GetTextInfo(int32_t index, int32_t* length) override;
    int32_t GetTextFirst(int32_t index, char16_t* buffer, int32_t room, int32_t* delivered) override;

private:
    // The shared reader while it still holds this session's workbook.
    CXlsReader* Reader() const;

    SSharedExcelReader& m_excel;
    const QZ_PARSER_SESSION* m_session;
};

// Encodings of text files as GetTextInfo records them.
enum QZE_TextEncoding : int {
    QZ_TEXT_ANSI = 0,          // 8-bit text in a code page
    QZ_TEXT_UTF16 = 1,         // UTF-16LE without a byte-order mark
    QZ_TEXT_UTF16_MARK = 2,    // UTF-16LE after a byte-order mark
    QZ_TEXT_UTF16_BE = -1,     // UTF-16BE after a byte-order mark
};

// The start of an open file, read once and kept, so that the encoding guess and the text come from one read.
class CFileStart {
public:
    // The first count bytes of the file (fewer when it is shorter); toEnd, when given, tells whether they reach
    // the file's end. Only a request beyond what was read reads again; a first read takes at least 64 KiB, so
    // that the probe and the text of a small file are one read.
    QByteArrayView First(QFile& file, qint64 count, bool* toEnd = nullptr);
    // Whether the last read failed.
    bool Failed() const { return m_failed; }

private:
    QByteArray m_bytes;
    bool m_read = false;
    bool m_whole = false;  // the bytes hold the whole file
    bool m_failed = false;
};

// A text file read from its start as the caller asks: plain text (the scanned file itself, or the output of an
// external command), and the text files that pdftotext (UTF-8) and the Word extractor (UTF-16LE) write. A
// temporary text file is deleted with the object.
class CTextFileKind : public CBuiltInKind {
public:
    enum class Source { PlainText, Pdf, Word };

    CTextFileKind(Source source, const QZ_PARSER_SETTINGS& settings, const QString& temporaryFile = QString())
        : m_source(source), m_settings(settings), m_temporaryFile(temporaryFile)
    {
    }
    ~CTextFileKind() override;
    bool Open(const QString& path);
    int32_t GetTextInfo(int32_t index, int32_t* length) override;
    int32_t GetTextFirst(int32_t index, char16_t* buffer, int32_t room, int32_t* delivered) override;

private:
    int Encoding();
    uint32_t CodePage() const;

    Source m_source;
    const QZ_PARSER_SETTINGS& m_settings;
    QString m_temporaryFile;
    QFile m_file;
    CFileStart m_start;
};

// HTML, RTF and Flash (converted into a temporary HTML page): the whole text, filtered once and kept.
class CFilteredTextKind : public CBuiltInKind {
public:
    enum class Filter { Html, Rtf };

    // flashCodePage: the code page of a converted Flash movie's page; -1 for a scanned HTML or RTF file.
    CFilteredTextKind(Filter filter, const QZ_PARSER_SETTINGS& settings, int64_t flashCodePage = -1,
                      const QString& temporaryFile = QString())
        : m_filter(filter), m_settings(settings), m_flashCodePage(flashCodePage), m_temporaryFile(temporaryFile)
    {
    }
    ~CFilteredTextKind() override;
    bool Open(const QString& path);
    // The filtered text's length with its terminating NUL.
    int32_t GetTextInfo(int32_t index, int32_t* length) override;
    int32_t GetTextFirst(int32_t index, char16_t* buffer, int32_t room, int32_t* delivered) override;

private:
    bool Measure();

    Filter m_filter;
    const QZ_PARSER_SETTINGS& m_settings;
    int64_t m_flashCodePage;
    QString m_temporaryFile;
    QFile m_file;
    CFileStart m_start;
    bool m_measured = false;
    QString m_text;
};

// The first bytes of a text file that its encoding is told from.
constexpr qint64 kEncodingProbeBytes = 100;
