/*
 * Adapts the scanner library's CKelParser to IScannerFacade. The constructor makes one parser, and
 * each method forwards to it with its status code unchanged, except for StopParsing, which turns
 * the status into a flag, and ClearEnumerationIconOffsets, which converts its integer to the
 * library's icon type. CreateKelParserFacade is the factory that hands the application its
 * scanner.
 */
#include "KelParserFacade.h"

#include "qzcatalog/KelParser.h"
#include "qzshared/QzStatus.h"

CKelParserFacade::CKelParserFacade()
    : m_parser(std::make_unique<CKelParser>())
{
}

CKelParserFacade::~CKelParserFacade() = default;

int32_t CKelParserFacade::SetDataFilePath(const QString& path)
{
    return m_parser->SetDataFilePath(path);
}

int32_t CKelParserFacade::SetTmpFilePath(const QString& path)
{
    return m_parser->SetTmpFilePath(path);
}

int32_t CKelParserFacade::SetPlugInPath(const QString& path)
{
    return m_parser->SetPlugInPath(path);
}

int32_t CKelParserFacade::ReloadPlugInParsers()
{
    return m_parser->ReloadPlugInParsers();
}

// The parent widget is not passed on, so the parser's dialogs open without an owner.
int32_t CKelParserFacade::SetupParsers(QWidget*)
{
    return m_parser->SetupParsers();
}

int32_t CKelParserFacade::SetupProfiles(QWidget*)
{
    return m_parser->SetupProfiles();
}

int32_t CKelParserFacade::ParseWizard(CParserParam* job)
{
    return m_parser->ParseWizard(job);
}

int32_t CKelParserFacade::SetMsgParams(QObject* receiver, CParserParam* job)
{
    return m_parser->SetMsgParams(receiver, job);
}

int32_t CKelParserFacade::Parse(CParserParam* job)
{
    return m_parser->Parse(job);
}

bool CKelParserFacade::StopParsing()
{
    // Only QZ_S_OK counts as success; any other status, including other success codes, gives
    // false.
    return m_parser->StopParsing() == QZ_S_OK;
}

int32_t CKelParserFacade::SetupFind(SArchiveFindParam* find)
{
    return m_parser->SetupFind(find);
}

CKelParserExternal* CKelParserFacade::GetKelParserExternal()
{
    return m_parser->GetPtrToKelParserExternal();
}

int32_t CKelParserFacade::GetIconForExtension(const QString& extension, int* index16, QImage* icon16, int* index32,
                                              QImage* icon32, int* index48, QImage* icon48)
{
    return m_parser->GetIconForExtension(extension, index16, icon16, index32, icon32, index48, icon48);
}

int32_t CKelParserFacade::ClearEnumerationIconOffsets(int32_t iconType)
{
    // The integer is cast to the library's enum unchecked, so callers must pass one of its values.
    return m_parser->ClearEnumerationIconOffsets(QZE_IconType(iconType));
}

std::unique_ptr<IScannerFacade> CreateKelParserFacade()
{
    return std::make_unique<CKelParserFacade>();
}

void RemoveLeftoverScanFiles(const QString& tempFolder)
{
    // This is a static call, so leftovers can be removed before any scanner exists.
    CKelParser::RemoveLeftoverTempFiles(tempFolder);
}
