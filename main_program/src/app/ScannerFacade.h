// What the main program asks of the scanner. The program's scanner is CKelParserFacade; the stand-in serves when
// no scanner could be made (and in tests): it answers every request with a failure and tells the user once per
// request.
#pragma once

#include "model/IconSource.h"

#include <QString>

#include <cstdint>
#include <memory>

class CKelParserExternal;
class QObject;
class QWidget;
struct CParserParam;
struct SArchiveFindParam;

// The scanner also supplies the icons of the extensions it knows.
class IScannerFacade : public IIconSource {
public:
    virtual ~IScannerFacade() = default;
    virtual int32_t SetDataFilePath(const QString& path) = 0;
    virtual int32_t SetTmpFilePath(const QString& path) = 0;
    virtual int32_t SetPlugInPath(const QString& path) = 0;
    virtual int32_t ReloadPlugInParsers() = 0;
    // The extension and parser settings dialog.
    virtual int32_t SetupParsers(QWidget* parent) = 0;
    // The scanning rules dialog.
    virtual int32_t SetupProfiles(QWidget* parent) = 0;
    // The create-media-image wizard: fills the job and its action; negative on failure.
    virtual int32_t ParseWizard(CParserParam* job) = 0;
    // Where the end-of-scan notice goes: OnParsingFinished(int, void*) of the receiver, queued.
    virtual int32_t SetMsgParams(QObject* receiver, CParserParam* job) = 0;
    // Starts the scan of the job in the job window; a failure sends no end notice.
    virtual int32_t Parse(CParserParam* job) = 0;
    // Closes a running scan's job window, which asks the user first: true when the scan is to stop (or none
    // runs), false when the user let it run on.
    virtual bool StopParsing() = 0;
    // The Find Files dialog for the record; 0 when the user started the search.
    virtual int32_t SetupFind(SArchiveFindParam* find) = 0;
    // What turns metadata blobs into searchable text; null without a scanner.
    virtual CKelParserExternal* GetKelParserExternal() = 0;
};

class CScannerStandIn : public IScannerFacade {
public:
    int32_t SetDataFilePath(const QString& path) override;
    int32_t SetTmpFilePath(const QString& path) override;
    int32_t SetPlugInPath(const QString& path) override;
    int32_t ReloadPlugInParsers() override;
    int32_t SetupParsers(QWidget* parent) override;
    int32_t SetupProfiles(QWidget* parent) override;
    int32_t ParseWizard(CParserParam* job) override;
    int32_t SetMsgParams(QObject*, CParserParam*) override { return 0; }
    int32_t Parse(CParserParam*) override;
    bool StopParsing() override { return true; }
    int32_t SetupFind(SArchiveFindParam* find) override;
    CKelParserExternal* GetKelParserExternal() override { return nullptr; }
    // No extension has an icon of its own.
    int32_t GetIconForExtension(const QString&, int*, QImage*, int*, QImage*, int*, QImage*) override { return 1; }
    int32_t ClearEnumerationIconOffsets(int32_t) override { return 0; }
};

std::unique_ptr<IScannerFacade> CreateScannerFacade();
