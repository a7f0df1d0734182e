/*
 * Dispatches the parser interface's calls to per-session kind objects for the built-in file kinds.
 * Open builds a kind through OpenKind and keeps it in a map keyed by the session pointer. It also
 * stores the kind's address in the session's parserState. Each later call finds the kind by
 * session and forwards to it. Close erases the kind, which frees its reader or temporary file. One
 * Excel reader is a member shared by all sessions: each Excel open replaces it and records its
 * session as owner.
 */
#include "qzcatalog/BuiltInParsers.h"

#include "BuiltInKinds.h"

#include "qzcatalog/CabArchiveAdaptor.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/PdfText.h"
#include "qzcatalog/RarArchiveAdaptor.h"
#include "qzcatalog/RecordText.h"
#include "qzcatalog/SwfConverter.h"
#include "qzcatalog/WordText.h"
#include "qzcatalog/XlsReader.h"
#include "qzcatalog/ZipArchiveAdaptor.h"
#include "qzshared/CodePage.h"

#include <algorithm>

namespace {

// Flash movies from version 6 on write their texts as UTF-8.
constexpr int kFirstUtf8FlashVersion = 6;

// The kind is returned only when its file opened. Otherwise it is destroyed here, which deletes
// any temporary file it holds, and the null result makes Open fail.
template <typename Kind>
std::unique_ptr<CBuiltInKind> Opened(std::unique_ptr<Kind> kind, const QString& path)
{
    if (!kind->Open(path))
        return nullptr;
    return kind;
}

// Extra arguments, such as a password source or a temporary folder, go to the adaptor's Open
// before the output pointer. A kind is made only when that Open succeeds.
template <typename Reader, typename... Args>
int32_t OpenArchive(const QString& path, std::unique_ptr<CBuiltInKind>* kind, Args... args)
{
    std::unique_ptr<Reader> adaptor;
    const int32_t status = Reader::Open(path, args..., &adaptor);
    if (status == QZ_S_OK)
        *kind = std::make_unique<CArchiveKind>(std::move(adaptor));
    return status;
}

void FillFindRecord(const ArchiveEntryInfo& info, QZ_ARCHIVE_INFO* entry)
{
    // The room is clamped to at least one unit for the NUL and at most the record's name size.
    // With nameRoom 10 and a 15-unit name, 9 units are copied and name[9] is 0. With nameRoom 0
    // the name is empty.
    const uint32_t room = std::clamp<uint32_t>(entry->nameRoom, 1, QZ_ARCHIVE_ENTRY_NAME_UNITS);
    entry->isFolder = info.folder ? 1 : 0;
    const auto length = std::min<qsizetype>(info.name.size(), room - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(info.name.utf16()), length, entry->name);
    entry->name[length] = 0;
    entry->attributes = info.attributes;
    entry->modifiedLow = uint32_t(info.modified);
    entry->modifiedHigh = uint32_t(info.modified >> 32);
    entry->size = info.size;
    entry->packedSize = info.packedSize;
    // FindNext reads this position back as the folder to continue.
    entry->position = uint32_t(info.cursor);
}

} // namespace

CBuiltInParsers::CBuiltInParsers(CParserHostBase& host, const QString& pictureWorker)
    : m_host(host), m_pictureWorker(pictureWorker, host.State() ? &host.State()->runState : nullptr)
{
}

CBuiltInParsers::~CBuiltInParsers()
{
    // The kinds reach the shared Excel reader, which goes last.
    m_sessions.clear();
}

std::unique_ptr<IBuiltInParsers> MakeBuiltInParsers(CParserHostBase& host)
{
    return std::make_unique<CBuiltInParsers>(host);
}

CBuiltInKind* CBuiltInParsers::KindOf(const QZ_PARSER_SESSION* session) const
{
    // A null or closed session is not found. Every forwarding call below turns that null into
    // QZ_E_INVALIDARG.
    const auto found = m_sessions.find(session);
    return found == m_sessions.end() ? nullptr : found->second.get();
}

int32_t CBuiltInParsers::Open(uint32_t parserNumber, QZ_PARSER_SESSION* session)
{
    if (!session || !session->fileName || !session->settings)
        return QZ_E_INVALIDARG;
    // Reopening a session drops its old kind first. An old Excel kind thus closes the shared
    // reader while this session still owns it, before an Excel open replaces that reader.
    m_sessions.erase(session);
    std::unique_ptr<CBuiltInKind> kind;
    const int32_t status = OpenKind(parserNumber, *session, &kind);
    if (status != QZ_S_OK)
        return status;
    // OpenKind returns QZ_S_OK with no kind when a text kind's file fails to open or a PDF fails
    // to convert; that becomes QZ_E_FAIL here.
    if (!kind)
        return QZ_E_FAIL;
    // The map owns the kind, and parserState holds only its address until Close or the next Open
    // of this session.
    session->parserState = reinterpret_cast<intptr_t>(kind.get());
    m_sessions[session] = std::move(kind);
    return QZ_S_OK;
}

int32_t CBuiltInParsers::OpenKind(uint32_t parserNumber, QZ_PARSER_SESSION& session,
                                  std::unique_ptr<CBuiltInKind>* kind)
{
    const QString path = TextOf(session.fileName);
    const QString tempFolder = TextOf(session.tempFolder);
    const QZ_PARSER_SETTINGS& settings = *session.settings;
    switch (parserNumber) {
    case QZ_BUILTIN_ZIP: {
        // The lambda refers to the session's settings object, so the password is read when the
        // adaptor asks for it.
        CZipArchiveAdaptor::PasswordSource password = [&settings] { return FixedText(settings.password); };
        return OpenArchive<CZipArchiveAdaptor>(path, kind, password);
    }
    case QZ_BUILTIN_RAR:
        return OpenArchive<CRarArchiveAdaptor>(path, kind, tempFolder);
    case QZ_BUILTIN_CAB:
        return OpenArchive<CCabArchiveAdaptor>(path, kind, tempFolder);
    case QZ_BUILTIN_ICON: {
        std::unique_ptr<CIconReader> reader;
        const int32_t status = CIconReader::Open(path, &reader);
        if (status == QZ_S_OK)
            *kind = std::make_unique<CIconKind>(std::move(reader));
        return status;
    }
    case QZ_BUILTIN_IMAGE: {
        std::unique_ptr<CPictureReader> reader;
        const QSize box(settings.thumbnailWidth, settings.thumbnailHeight);
        const int32_t status = CPictureReader::Open(path, m_pictureWorker, &reader, box);
        if (status == QZ_S_OK)
            *kind = std::make_unique<CPictureKind>(std::move(reader), settings);
        return status;
    }
    case QZ_BUILTIN_PLAIN_TEXT:
        *kind = Opened(std::make_unique<CTextFileKind>(CTextFileKind::Source::PlainText, settings), path);
        return QZ_S_OK;
    case QZ_BUILTIN_HTML:
        *kind = Opened(std::make_unique<CFilteredTextKind>(CFilteredTextKind::Filter::Html, settings), path);
        return QZ_S_OK;
    case QZ_BUILTIN_RTF:
        *kind = Opened(std::make_unique<CFilteredTextKind>(CFilteredTextKind::Filter::Rtf, settings), path);
        return QZ_S_OK;
    case QZ_BUILTIN_PDF: {
        const QString text = CKelParser::GetTempName(tempFolder, QStringLiteral(".pdf"));
        if (text.isEmpty())
            return QZ_E_FAIL;
        // The text file is deleted with the kind, also when the conversion fails.
        auto pdf = std::make_unique<CTextFileKind>(CTextFileKind::Source::Pdf, settings, text);
        const std::atomic<int32_t>* runState = m_host.State() ? &m_host.State()->runState : nullptr;
        // A failed conversion leaves kind null but still returns QZ_S_OK, so Open reports
        // QZ_E_FAIL.
        if (PdfToText(path, text, runState) == QZ_S_OK)
            *kind = Opened(std::move(pdf), text);
        return QZ_S_OK;
    }
    case QZ_BUILTIN_EXCEL: {
        // Replacing the shared reader destroys any earlier session's reader. Because owner is
        // null, that session's kind now finds no reader.
        m_excel = SSharedExcelReader{std::make_unique<CXlsReader>(settings.codePage), nullptr};
        m_excel.reader->SetFileName(path);
        if (!m_excel.reader->OpenFile())
            return QZ_E_FAIL;
        const int32_t status = m_excel.reader->Convert();
        if (status != QZ_S_OK) {
            m_excel.reader->CloseFile();
            return status;
        }
        // Ownership is set only after Convert succeeds, which ties this session's kind to the
        // reader.
        m_excel.owner = &session;
        *kind = std::make_unique<CExcelKind>(m_excel, &session);
        return QZ_S_OK;
    }
    case QZ_BUILTIN_WORD: {
        const QString text = CKelParser::GetTempName(tempFolder, QStringLiteral(".doc"));
        if (text.isEmpty())
            return QZ_E_FAIL;
        auto word = std::make_unique<CTextFileKind>(CTextFileKind::Source::Word, settings, text);
        const int32_t status = ExtractWordDocumentText(path, text);
        // Only an encrypted document keeps its own status, and every other failure becomes
        // QZ_E_FAIL. In either case word is destroyed, deleting its temporary file.
        if (status != QZ_S_OK)
            return status == QZ_E_FILE_ENCRYPTED ? status : QZ_E_FAIL;
        *kind = Opened(std::move(word), text);
        return QZ_S_OK;
    }
    case QZ_BUILTIN_MP3: {
        CMp3Info info;
        if (!info.Read(path))
            return QZ_E_FAIL;
        *kind = std::make_unique<CMp3Kind>(info);
        return QZ_S_OK;
    }
    case QZ_BUILTIN_FLASH: {
        const QString page = CKelParser::GetTempName(tempFolder, QStringLiteral(".html"));
        if (page.isEmpty())
            return QZ_E_FAIL;
        CSwfConverter converter;
        if (!converter.Convert(path, page)) {
            // No kind owns the page yet, so a failed conversion deletes it here.
            DeleteTemporaryFile(page);
            return QZ_E_FAIL;
        }
        // A version 6 or later movie is read as UTF-8, and a version 5 movie in settings.codePage.
        // Passing a code page also keeps the kind from guessing the page's encoding.
        const int64_t codePage = converter.GetVersion() >= kFirstUtf8FlashVersion ? QZ_CP_UTF8 : settings.codePage;
        *kind = Opened(std::make_unique<CFilteredTextKind>(CFilteredTextKind::Filter::Html, settings, codePage, page),
                       page);
        return QZ_S_OK;
    }
    default:
        return QZ_E_FAIL;
    }
}

int32_t CBuiltInParsers::Close(uint32_t, QZ_PARSER_SESSION* session)
{
    if (!session)
        return QZ_E_INVALIDARG;
    const auto found = m_sessions.find(session);
    if (found == m_sessions.end())
        return QZ_E_FAIL;
    m_sessions.erase(found);
    // Erasing destroys the kind, which closes its reader or deletes its temporary file.
    // parserState is zeroed because that address is no longer valid.
    session->parserState = 0;
    return QZ_S_OK;
}

int32_t CBuiltInParsers::GetFileInfo(QZ_PARSER_SESSION* session, char16_t** alias)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !alias)
        return QZ_E_INVALIDARG;
    return kind->GetFileInfo(alias);
}

int32_t CBuiltInParsers::GetTextCount(QZ_PARSER_SESSION* session, int32_t* count)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !count)
        return QZ_E_INVALIDARG;
    return kind->GetTextCount(count);
}

int32_t CBuiltInParsers::GetTextInfo(QZ_PARSER_SESSION* session, int32_t index, int32_t* length)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !length)
        return QZ_E_INVALIDARG;
    return kind->GetTextInfo(index, length);
}

int32_t CBuiltInParsers::GetTextFirst(QZ_PARSER_SESSION* session, int32_t index, char16_t* buffer, int32_t room,
                                      int32_t* delivered)
{
    CBuiltInKind* kind = KindOf(session);
    // A negative room is rejected here, so the kinds may treat room as an unsigned count.
    if (!kind || !buffer || !delivered || room < 0)
        return QZ_E_INVALIDARG;
    return kind->GetTextFirst(index, buffer, room, delivered);
}

int32_t CBuiltInParsers::GetImageCount(QZ_PARSER_SESSION* session, int32_t* count)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !count)
        return QZ_E_INVALIDARG;
    return kind->GetImageCount(count);
}

int32_t CBuiltInParsers::GetImageInfo(QZ_PARSER_SESSION* session, int32_t index, QZ_IMAGE_INFO* info)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !info)
        return QZ_E_INVALIDARG;
    return kind->GetImageInfo(index, info);
}

int32_t CBuiltInParsers::GetImageThumbnail(QZ_PARSER_SESSION* session, int32_t index, QZ_THUMBNAIL* thumbnail)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !thumbnail)
        return QZ_E_INVALIDARG;
    return kind->GetImageThumbnail(index, thumbnail);
}

int32_t CBuiltInParsers::ChangeDirectory(QZ_PARSER_SESSION* session, const char16_t*)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind)
        return QZ_E_INVALIDARG;
    // FindFirst always lists the folder returned last, so there is nothing to change.
    return kind->Archive() ? QZ_S_OK : QZ_E_FAIL;
}

int32_t CBuiltInParsers::FindFirst(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !entry)
        return QZ_E_INVALIDARG;
    if (!kind->Archive())
        return QZ_E_FAIL;
    ArchiveEntryInfo info;
    // The caller's record is written only on success, so a failing status leaves it as it was.
    const int32_t status = kind->Archive()->FindFirst(&info);
    if (status == QZ_S_OK)
        FillFindRecord(info, entry);
    return status;
}

int32_t CBuiltInParsers::FindNext(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind || !entry)
        return QZ_E_INVALIDARG;
    if (!kind->Archive())
        return QZ_E_FAIL;
    ArchiveEntryInfo info;
    info.cursor = int(entry->position);  // the folder this record lists
    // The position comes from the record of FindFirst or the previous FindNext, so the caller must
    // pass that same record back.
    const int32_t status = kind->Archive()->FindNext(&info);
    if (status == QZ_S_OK)
        FillFindRecord(info, entry);
    return status;
}

int32_t CBuiltInParsers::Extract(QZ_PARSER_SESSION* session, const char16_t*, const char16_t* target)
{
    CBuiltInKind* kind = KindOf(session);
    if (!kind)
        return QZ_E_INVALIDARG;
    if (!kind->Archive())
        return QZ_E_FAIL;
    QString extracted;
    const int32_t status = kind->Archive()->ExtractEntry(TextOf(target), &extracted);
    // The host's extracted name changes only when the adaptor reports a non-empty one.
    if (status == QZ_S_OK && !extracted.isEmpty())
        m_host.ExtractedFileName() = extracted;
    return status;
}
