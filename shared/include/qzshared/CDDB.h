// The CDDB client: reads an audio CD's table of contents, computes its disc id and talks to a CDDB server over
// HTTP/1.0 (protocol level 5). Every command opens its own connection, sends one request, reads the whole answer
// and closes. Results are true on success; on failure a diagnostic goes to the error and log channel and the cause
// is available through GetLastError, GetErrorMessage and GetLastCommandResponse. A command that another thread
// aborts through the abort flag fails at once with 10004; once aborted, the client sends no diagnostic at all.
#pragma once

#include "qzshared/CDDBHTTPSocket.h"
#include "qzshared/CDDBTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace cddb {
struct Command;
}

// Error numbers the client keeps as the thread's last error.
constexpr uint32_t QZ_CDDB_CANCELLED = 10004;         // the abort flag was raised
constexpr uint32_t QZ_CDDB_INVALID_ARGUMENT = 10022;  // unknown host name, a value that cannot be sent
constexpr uint32_t QZ_CDDB_BAD_ANSWER = 10043;        // an answer the client does not accept
constexpr uint32_t QZ_CDDB_TIMED_OUT = 10060;         // no data within the time-out

// Puts a diagnostic of the CDDB client on the error and log channel.
void SendCDDBMessage(const QString& text);

class CCDDB {
public:
    CCDDB() = default;
    virtual ~CCDDB() = default;
    CCDDB(const CCDDB&) = default;
    CCDDB& operator=(const CCDDB&) = default;

    // Disc id of the CD in drive (a device node, a ".cue", ".toc" or ".nrg" image, a mount point; empty: the
    // default device).
    bool ComputeDiscID(uint32_t& discId, const QString& drive);
    // Disc id of track starts followed by the lead-out; 0 for fewer than two positions.
    static uint32_t ComputeDiscID(const QList<CCDDBTrackPosition>& positions);
    // Every track's start and, last, the lead-out.
    bool GetTrackPositions(QList<CCDDBTrackPosition>& positions, const QString& drive);
    // The device paths of the computer's CD drives.
    void GetCDROMDrives(QStringList& drives);

    bool Sites(QList<CCDDBSite>& sites, const QString& host, const QString& path, int port);
    bool Sites(QList<CCDDBSite>& sites, const CCDDBSite& site);
    bool Query(const CCDDBSite& site, uint32_t discId, const QList<CCDDBTrackPosition>& positions,
               QList<CCDDBQueryResult>& results);
    bool Read(const CCDDBSite& site, uint32_t discId, const QString& category, CCDDBRecord& record);
    bool Categories(const CCDDBSite& site, QStringList& categories);
    bool MessageOfTheDay(const CCDDBSite& site, QString& text);
    bool MessageOfTheDay(QString& text, const QString& host, const QString& path, int port);
    bool Status(const CCDDBSite& site, CCDDBStatus& status);
    // The site should carry the submission path. submit false sends in test mode.
    bool Submit(const CCDDBSite& site, const QString& category, const QString& email, const CCDDBRecord& record,
                const QString& note, bool submit);
    // Reads a record from a local database folder (one sub-folder per category).
    bool Read(const QString& folder, uint32_t discId, bool unixLayout, CCDDBRecord& record, QString& category);

    uint32_t GetLastError() const;
    QString GetErrorMessage() const;
    QString GetLastCommandResponse() const { return m_lastCommandResponse; }
    // Why the last command failed, in words for the user: the server's own answer line when it refused the command
    // ("401 rock 0501a202 No such CD entry in database."), else the error's text.
    QString GetFailureText() const;

    uint32_t GetTimeout() const { return m_timeout; }
    void SetTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
    int GetCDDBProtocolVersion() const { return m_protocolLevel; }
    void SetCDDBProtocolVersion(int level) { m_protocolLevel = level; }
    QString GetProductName() const { return m_clientName; }
    void SetProductName(const QString& name) { m_clientName = name; }
    QString GetProductVersion() const { return m_clientVersion; }
    void SetProductVersion(const QString& version) { m_clientVersion = version; }

    // Raised (by any thread), it ends the running command and fails every later one; null: none. The flag must
    // outlive the client's commands.
    void SetAbortFlag(const std::atomic<bool>* abort) { m_abort = abort; }

    void SetProxyDetails(const QString& host, int port, const QString& user, const QString& password);
    QString GetProxyHost() const { return m_proxyHost; }
    void SetProxyHost(const QString& host) { m_proxyHost = host; }
    int GetProxyPort() const { return m_proxyPort; }
    void SetProxyPort(int port) { m_proxyPort = port; }
    QString GetProxyUser() const { return m_proxyUser; }
    void SetProxyUser(const QString& user) { m_proxyUser = user; }
    QString GetProxyPassword() const { return m_proxyPassword; }
    void SetProxyPassword(const QString& password) { m_proxyPassword = password; }

protected:
    virtual QString GetHelloCommand();
    virtual QString GetUserNameW();
    virtual QString GetHostName();
    // Reads an answer until the terminator (mode 0), or also until the body's first line when its code lies
    // outside 210 to 219 (modes 1 and 2). The terminator and what follows it are cut off.
    virtual bool ReadResponse(CHTTPSocket& socket, const QByteArray& terminator, QByteArray& response, int growBy,
                              int mode);

    bool ParseSitesBody(const QString& body, QList<CCDDBSite>& sites);
    bool ParseQueryBody(const QString& body, const QString& discIdText, QList<CCDDBQueryResult>& results);
    bool ParseRecordBody(const QString& body, CCDDBRecord& record);
    bool ParseRecordBodyHelper(const QString& text, CCDDBRecord& record);
    bool ParseCategoriesBody(const QString& body, QStringList& categories);
    bool ParseMessageOfTheDayBody(const QString& body, QString& text);
    bool ParseStatusBody(const QString& body, CCDDBStatus& status);
    bool ParseSubmitBody(const QString& body);

    // The xmcd text of a record as submitted, and its keyword lines.
    QString FormSubmitBody(const CCDDBRecord& record) const;
    static QString FormSubmitLine(const QString& key, const QString& value);
    static QString PrepareTextForSubmit(const QString& text);

private:
    bool Exchange(const cddb::Command& command, const CCDDBSite& site, QString& body);
    // The request bytes; empty (10022 and a diagnostic) when a value could not be sent safely.
    QByteArray BuildRequest(const cddb::Command& command, const CCDDBSite& site);
    QByteArray ProxyHeader(const CCDDBSite& site) const;
    // Refuses a request that cannot be sent safely: 10022 and a reported diagnostic.
    void RefuseRequest(const char* name);
    // Submitted text is UTF-8 from protocol level 6 on, Latin-1 below.
    QByteArray EncodeSubmitText(const QString& text) const;
    // Ends a failed read: keeps what arrived as the last command response and sets error when it is not 0.
    bool FailRead(const QByteArray& response, uint32_t error);
    bool Aborted() const;
    // Sends a diagnostic of the client on the channel; nothing once the client was aborted (the user asked for the
    // end, and the sender would wait for the user-interface thread).
    void Report(const QString& text);
    // Sends a diagnostic whose placeholders are the subject (when not null), the last error and its text; nothing
    // once the client was aborted.
    void SendFailure(const QString& format, const QString& subject = QString());
    // Marks the answer as not accepted (10043) and reports the message.
    void SetAnswerError(const QString& message);
    // Time left for the running command's next wait, at most the time-out.
    int MillisecondsLeft() const;
    bool ReadLocalUnix(const QString& categoryFolder, uint32_t discId, CCDDBRecord& record);
    bool ReadLocalWindows(const QString& categoryFolder, uint32_t discId, CCDDBRecord& record);

    QString m_lastCommandResponse;
    uint32_t m_lastMultimediaError = 0;
    uint32_t m_timeout = 60000;
    QString m_clientName = QStringLiteral("MfcCDDB");
    QString m_clientVersion = QStringLiteral("1.27");
    int m_protocolLevel = 5;
    QString m_proxyHost;
    int m_proxyPort = 80;
    QString m_proxyUser;
    QString m_proxyPassword;
    std::chrono::steady_clock::time_point m_commandDeadline;
    const std::atomic<bool>* m_abort = nullptr;
};
