/*
 * Implements CScannerStandIn. The two path setters succeed and do nothing. The plug-in and Parse
 * calls fail quietly with QZ_E_NOTIMPL. Each call that would open a dialog reports one error
 * message and then fails the same way. CreateScannerFacade returns a new CScannerStandIn.
 */
#include "ScannerFacade.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

namespace {

int32_t ReportMissingScanner()
{
    // Sent once on every call, with code 0, so each attempt the user makes is answered by its own
    // message.
    SendErrorMessage(QStringLiteral("The scanner is not available in this build of Velkor."), QZ_MSG_ERROR, 0);
    return QZ_E_NOTIMPL;
}

}  // namespace

int32_t CScannerStandIn::SetDataFilePath(const QString&)
{
    return QZ_S_OK;
}

int32_t CScannerStandIn::SetTmpFilePath(const QString&)
{
    return QZ_S_OK;
}

int32_t CScannerStandIn::SetPlugInPath(const QString&)
{
    return QZ_E_NOTIMPL;
}

int32_t CScannerStandIn::ReloadPlugInParsers()
{
    return QZ_E_NOTIMPL;
}

int32_t CScannerStandIn::SetupParsers(QWidget*)
{
    return ReportMissingScanner();
}

int32_t CScannerStandIn::SetupProfiles(QWidget*)
{
    return ReportMissingScanner();
}

int32_t CScannerStandIn::ParseWizard(CParserParam*)
{
    return ReportMissingScanner();
}

int32_t CScannerStandIn::Parse(CParserParam*)
{
    return QZ_E_NOTIMPL;
}

int32_t CScannerStandIn::SetupFind(SArchiveFindParam*)
{
    return ReportMissingScanner();
}

std::unique_ptr<IScannerFacade> CreateScannerFacade()
{
    return std::make_unique<CScannerStandIn>();
}
