// The main program's scanner: the scanner library's CKelParser, with the settings dialogs library installed as
// the user interface it opens. The scanner's headers stay in the source file: its plug-in records reuse names
// of the archive's headers.
#pragma once

#include "ScannerFacade.h"

#include <memory>

class CKelParser;

class CKelParserFacade : public IScannerFacade {
public:
    CKelParserFacade();
    ~CKelParserFacade() override;

    int32_t SetDataFilePath(const QString& path) override;
    int32_t SetTmpFilePath(const QString& path) override;
    int32_t SetPlugInPath(const QString& path) override;
    int32_t ReloadPlugInParsers() override;
    // The dialogs of the settings library open without a parent.
    int32_t SetupParsers(QWidget* parent) override;
    int32_t SetupProfiles(QWidget* parent) override;
    int32_t ParseWizard(CParserParam* job) override;
    int32_t SetMsgParams(QObject* receiver, CParserParam* job) override;
    int32_t Parse(CParserParam* job) override;
    bool StopParsing() override;
    int32_t SetupFind(SArchiveFindParam* find) override;
    CKelParserExternal* GetKelParserExternal() override;
    int32_t GetIconForExtension(const QString& extension, int* index16, QImage* icon16, int* index32,
                                QImage* icon32, int* index48, QImage* icon48) override;
    int32_t ClearEnumerationIconOffsets(int32_t iconType) override;

private:
    std::unique_ptr<CKelParser> m_parser;
};

std::unique_ptr<IScannerFacade> CreateKelParserFacade();

// Deletes the scanner's own temporary files that a scan left in the temporary folder (after a crash).
void RemoveLeftoverScanFiles(const QString& tempFolder);
