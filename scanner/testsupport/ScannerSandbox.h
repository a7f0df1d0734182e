// A scanner for tests: its data, temporary and plug-in folders lie in a fresh temporary folder, so each test
// builds its own registry from the settings files it writes there (or from none: a fresh installation).
#pragma once

#include "qzcatalog/KelParser.h"
#include "qzcatalog/SettingsEntryPoints.h"

#include <QString>
#include <QTemporaryDir>

class CXmlSettingsDocument;

class ScannerSandbox {
public:
    // Makes the folders "Data/", "Tmp/" and "PlugIns/" and gives them to the scanner, and forgets in the
    // program's registry that rules were converted. With reload true the parser registry is built at once (no
    // settings files yet: a fresh installation).
    explicit ScannerSandbox(bool reload = true);
    ScannerSandbox(const ScannerSandbox&) = delete;
    ScannerSandbox& operator=(const ScannerSandbox&) = delete;

    CKelParser& Scanner() { return m_scanner; }
    // The scanner's current state block.
    QZ_SHARED_PARSER& State() { return *m_scanner.GetSharedParser(); }
    // Rebuilds the registry from the files in the data folder; the result of ReloadPlugInParsers.
    int32_t Reload() { return m_scanner.ReloadPlugInParsers(); }

    // The folders, each ending with "/".
    QString DataFolder() const;
    QString TmpFolder() const;
    QString PlugInFolder() const;

    // Writes a settings file into the data folder: a document as the settings dialogs save it, or raw text
    // (written as UTF-16LE with a byte-order mark, so damaged documents can be written too).
    bool SaveDataFile(const QString& name, const CXmlSettingsDocument& document) const;
    bool WriteDataFile(const QString& name, const QString& text) const;

    // The index of the parser with that name in the parser table, -1 when there is none.
    int ParserIndex(const QString& name);
    // The first extension record for the extension (compared without regard to case), null when there is none.
    QZ_EXTENSION* Extension(const QString& extension);
    // The parser names of one category list of an extension, in list order, each followed by " (off)" when it
    // is switched off. Empty when the extension has no record.
    QStringList ListNames(const QString& extension, QZE_CategoryList list);

private:
    QTemporaryDir m_root;
    CKelParser m_scanner;
};

// Writes text as UTF-16LE with a byte-order mark, the form of the settings files.
bool WriteUtf16File(const QString& path, const QString& text);

// Puts a table of settings entry points in place for one scope and restores the previous one at its end.
class ScopedSettingsEntryPoints {
public:
    explicit ScopedSettingsEntryPoints(SSettingsEntryPoints entryPoints)
        : m_saved(SetSettingsEntryPoints(std::move(entryPoints)))
    {
    }
    ~ScopedSettingsEntryPoints() { SetSettingsEntryPoints(std::move(m_saved)); }
    ScopedSettingsEntryPoints(const ScopedSettingsEntryPoints&) = delete;
    ScopedSettingsEntryPoints& operator=(const ScopedSettingsEntryPoints&) = delete;

private:
    SSettingsEntryPoints m_saved;
};
