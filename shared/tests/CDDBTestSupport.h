// Test helpers for the CDDB client: a fake CDDB server on 127.0.0.1, a client with fixed hello names that opens
// its protected parsers, and a collector of the diagnostics sent to the error and log channel.
#pragma once

#include "qzshared/CDDB.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

// A track position in minutes, seconds and frames.
inline CCDDBTrackPosition At(int minute, int second, int frame = 0)
{
    CCDDBTrackPosition position;
    position.minute = minute;
    position.second = second;
    position.frame = frame;
    return position;
}

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The client's time-out for exchanges that should succeed: the fake server answers at once, so the ceiling only
// bounds a failing test, and a busy machine's slow threads never reach it.
constexpr uint32_t kGenerousTimeoutMs = 60000;

// Serves one connection per answer, one after the other: reads the request (head and any Content-Length body), then
// sends the answer pieces, pausing before each as given, and closes; with holdOpen it stays silent until the client
// closes. Every wait is bounded, so a test never hangs on it.
class CFakeCDDBServer {
public:
    struct Piece {
        QByteArray bytes;
        int delayMs = 0;
    };

    explicit CFakeCDDBServer(const QList<Piece>& answer, bool holdOpen = false);
    CFakeCDDBServer(QList<QList<Piece>> answers, bool holdOpen);
    ~CFakeCDDBServer();
    CFakeCDDBServer(const CFakeCDDBServer&) = delete;
    CFakeCDDBServer& operator=(const CFakeCDDBServer&) = delete;

    int Port() const { return m_port; }
    CCDDBSite Site() const;
    // The first request's bytes as received; waits for every connection to end.
    QByteArray Request();
    // Every request's bytes as received; waits for every connection to end.
    QList<QByteArray> Requests();
    // How many requests have come so far.
    int RequestCount();
    // Waits until count requests have come; false when they did not.
    bool WaitForRequests(int count);
    // Waits for every connection to end; whether the client ended the last one (closed it, or was gone when the
    // server sent), rather than the server's own bounded wait.
    bool ClientClosed();

private:
    void Serve();
    // One connection; false when the server should stop.
    bool ServeOne(const QList<Piece>& answer);

    QList<QList<Piece>> m_answers;
    bool m_holdOpen;
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<QByteArray> m_requests;
    bool m_clientClosed = false;
    std::thread m_thread;
};

// An HTTP answer around a CDDB body.
QByteArray HttpAnswer(const QByteArray& body);
// A server that answers once with this body in one piece.
QList<CFakeCDDBServer::Piece> WholeAnswer(const QByteArray& body);
// A server that sends head at once, then count bytes "x", each delayMs after the one before.
QList<CFakeCDDBServer::Piece> TrickleAnswer(const QByteArray& head, int count, int delayMs);

class CTestCDDB : public CCDDB {
public:
    using CCDDB::FormSubmitBody;
    using CCDDB::FormSubmitLine;
    using CCDDB::GetHelloCommand;
    using CCDDB::ParseRecordBody;
    using CCDDB::ParseRecordBodyHelper;
    using CCDDB::ParseStatusBody;

    QString userName = QStringLiteral("tester");
    QString hostName = QStringLiteral("box");

protected:
    QString GetUserNameW() override { return userName; }
    QString GetHostName() override { return hostName; }
};

// Collects the diagnostics sent on the error and log channel while it lives.
class CMessageCollector {
public:
    CMessageCollector();
    ~CMessageCollector();
    QStringList texts;
    bool allAreInformation = true;

private:
    QObject m_context;
};
