// A session host over the scanner's real built-in parsers, in a sandbox of its own, for tests that run the
// parsers the way a scan does: files written into the sandbox, sessions opened by built-in parser number.
#pragma once

#include "ScannerSandbox.h"

#include "qzcatalog/FileParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class BuiltInHost {
public:
    BuiltInHost();

    CFileParser& Parser() { return *m_parser; }
    ScannerSandbox& Sandbox() { return m_sandbox; }

    // Writes bytes to a file of that name in the sandbox's data folder; its path.
    QString Write(const QString& name, const QByteArray& bytes);
    // Opens a session with the built-in parser of that number: the status, and the session index in *session.
    int32_t Open(uint32_t parserNumber, const QString& path, int32_t* session);
    // The files in the temporary folder, by name.
    QStringList TempFiles() const;

    // GetTextInfo and GetTextFirst with room = the length: the text delivered, or a null text on failure.
    QString Text(int32_t session, int32_t index = 0);
    // FindFirst or FindNext on the record.
    struct Listed {
        int32_t status;
        QString name;
        bool folder;
    };
    Listed Find(int32_t session, QZ_ARCHIVE_INFO& record, bool first);

private:
    ScannerSandbox m_sandbox;
    std::unique_ptr<CFileParser> m_parser;
};

// The whole content of a file.
QByteArray ReadTestFile(const QString& path);
