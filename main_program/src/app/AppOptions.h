// The application options and their file "config.xml" in the data folder.
#pragma once

#include <QString>

#include <cstdint>

class CXmlSettingsDocument;

constexpr qsizetype QZ_OPTION_PATH_MAX = 259;
constexpr qsizetype QZ_OPTION_CONNECTION_MAX = 1023;

class CAppOptions {
public:
    // Defaults; when path is not empty the file is read at once.
    explicit CAppOptions(const QString& path = QString());
    // Saves the file when the path is not empty.
    virtual ~CAppOptions();
    CAppOptions(const CAppOptions&) = delete;
    CAppOptions& operator=(const CAppOptions&) = delete;

    void SetDefaults();
    // Read the given file, or the kept path when none is given. A missing, unreadable or foreign file changes
    // nothing; why an existing file could not be read is kept for LoadProblem. Always true; never throws.
    bool Load(const QString& path = QString());
    // Why the last Load could not read its file; empty when it was read or is missing.
    const QString& LoadProblem() const { return m_loadProblem; }
    // Write the given file, or the kept path, with mode 0600 (the connection string may hold a password). A
    // file there that cannot be read is kept beside it first, and the Output list and the log say where; once
    // written, LoadProblem is empty. A failed write leaves the old file and reports nothing. Always true; never
    // throws.
    bool Save(const QString& path = QString());
    const QString& FilePath() const { return m_filePath; }
    // Forgets the kept path: the destructor then writes nothing.
    void ForgetFile() { m_filePath.clear(); }

    // Values cut to the limits of the record.
    void SetSoundPath(const QString& path) { soundPath = path.left(QZ_OPTION_PATH_MAX); }
    void SetTextViewerPath(const QString& path) { textViewerPath = path.left(QZ_OPTION_PATH_MAX); }
    void SetStorageRoot(const QString& path) { storageRoot = path.left(QZ_OPTION_PATH_MAX); }
    void SetConnectionString(const QString& text) { connectionString = text.left(QZ_OPTION_CONNECTION_MAX); }

    bool showSplashScreen = true;
    bool showTipOfDay = true;
    bool storeFolderContent = true;
    bool showWindowPosition = false;
    bool minimizeIfNotNeeded = false;
    bool selectWholeLine = false;
    bool showGridLines = false;
    bool playSoundWhenFinished = false;
    QString soundPath;
    bool useOtherTextViewer = false;
    QString textViewerPath;
    int32_t maxNumberOfWindows = 10;
    int32_t searchResultLimit = 500;
    int32_t historyLength = 100;
    QString storageRoot;
    QString connectionString;

private:
    void ReadApplication(const CXmlSettingsDocument& document, int parent);
    void ReadDataSource(const CXmlSettingsDocument& document, int parent);

    QString m_filePath;
    QString m_loadProblem;
};

// The leading decimal number of a text, with an optional sign after leading blanks; 0 without digits. Values
// beyond the 32-bit range are clamped.
int32_t ParseLeadingInt(const QString& text);
