/*
 * Runs a loopback TCP server on its own thread that plays back canned CDDB answers, one accepted
 * connection per answer, and records the bytes of each request it reads. The constructor binds to
 * a port the system picks and starts Serve, which calls ServeOne for each answer in turn until no
 * client comes. Request, Requests and ClientClosed first join that thread. RequestCount and
 * WaitForRequests read under m_mutex, so they can be called while it still runs. CMessageCollector
 * gathers the texts of diagnostics for as long as it lives.
 */
#include "CDDBTestSupport.h"

#include "qzshared/ErrorMessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// Bounds every poll and the condition wait, so a test whose client never connects or never speaks
// ends after a minute instead of hanging.
constexpr int kWaitMs = 60000;  // each wait ends as soon as the client acts
// At 1 MiB the read loop stops even when no complete head has come.
constexpr qsizetype kMaxRequest = 1024 * 1024;

// The length of a complete request in data, or -1 while it is incomplete.
qsizetype CompleteRequestLength(const QByteArray& data)
{
    // The Content-Length field is searched only inside the head, as an exact, case-sensitive
    // match, and its 16 characters are skipped to reach the value. Example: a head ending at index
    // 40 with "Content-Length: 5" gives 40 + 4 + 5 = 49, so 49 bytes must have arrived. Without
    // the field, or with a value that does not parse as a number, the body length is 0.
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return -1;
    qsizetype bodyLength = 0;
    const qsizetype field = data.left(headEnd).indexOf("Content-Length: ");
    if (field >= 0) {
        const qsizetype valueStart = field + 16;
        const qsizetype valueEnd = data.indexOf("\r\n", valueStart);
        bodyLength = data.mid(valueStart, valueEnd - valueStart).toLongLong();
    }
    const qsizetype total = headEnd + 4 + bodyLength;
    return data.size() >= total ? total : -1;
}

}  // namespace

CFakeCDDBServer::CFakeCDDBServer(const QList<Piece>& answer, bool holdOpen)
    : CFakeCDDBServer(QList<QList<Piece>>{answer}, holdOpen)
{
}

CFakeCDDBServer::CFakeCDDBServer(QList<QList<Piece>> answers, bool holdOpen)
    : m_answers(std::move(answers)), m_holdOpen(holdOpen)
{
    // sin_port stays 0, so bind picks a free port, which getsockname then reads back. If any step
    // fails the constructor returns with m_port 0 and no thread, so later calls find nothing to
    // join and no requests.
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 1) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

// Joins before closing the listener, so Serve never polls or accepts on a closed descriptor; the
// join can last as long as the bounded waits still running.
CFakeCDDBServer::~CFakeCDDBServer()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

CCDDBSite CFakeCDDBServer::Site() const
{
    CCDDBSite site;
    site.host = QStringLiteral("127.0.0.1");
    site.port = m_port;
    return site;
}

QByteArray CFakeCDDBServer::Request()
{
    // value(0) gives an empty byte array when no request was recorded.
    return Requests().value(0);
}

QList<QByteArray> CFakeCDDBServer::Requests()
{
    // After the join the serving thread has ended, so m_requests is read without the mutex.
    if (m_thread.joinable())
        m_thread.join();
    return m_requests;
}

int CFakeCDDBServer::RequestCount()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

bool CFakeCDDBServer::WaitForRequests(int count)
{
    std::unique_lock lock(m_mutex);
    // Woken by notify_all after each recorded request; the predicate covers spurious wakeups, and
    // the result is false only when a minute passes with fewer than count requests.
    return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_requests.size() >= count; });
}

bool CFakeCDDBServer::ClientClosed()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_clientClosed;
}

void CFakeCDDBServer::Serve()
{
    // A false from ServeOne means no client came within the wait or accept failed, so the
    // remaining answers are never served.
    for (const QList<Piece>& answer : m_answers) {
        if (!ServeOne(answer))
            return;
    }
}

bool CFakeCDDBServer::ServeOne(const QList<Piece>& answer)
{
    pollfd waitAccept = {m_listener, POLLIN, 0};
    if (poll(&waitAccept, 1, kWaitMs) <= 0)
        return false;
    const int connection = accept(m_listener, nullptr, nullptr);
    if (connection < 0)
        return false;
    QByteArray request;
    char buffer[4096];
    // Stops at a complete request, at the size cap, after a quiet minute, or when the client
    // closes or fails; whatever arrived is recorded, complete or not.
    while (CompleteRequestLength(request) < 0 && request.size() < kMaxRequest) {
        pollfd waitData = {connection, POLLIN, 0};
        if (poll(&waitData, 1, kWaitMs) <= 0)
            break;
        const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        request.append(buffer, received);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }
    m_changed.notify_all();
    bool clientGone = false;
    for (const Piece& piece : answer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE, and
        // that error marks the client as gone.
        if (send(connection, piece.bytes.constData(), static_cast<size_t>(piece.bytes.size()), MSG_NOSIGNAL) < 0) {
            clientGone = true;
            break;
        }
    }
    if (m_holdOpen && !clientGone) {
        // Silent until the client gives up and closes.
        pollfd waitClose = {connection, POLLIN, 0};
        // Starts at 1, so when the wait times out before any read clientGone stays false: the
        // server's own bound ended the connection, not the client. recv returning 0 or an error
        // marks the client as gone.
        ssize_t received = 1;
        while (poll(&waitClose, 1, kWaitMs) > 0 && (received = recv(connection, buffer, sizeof buffer, 0)) > 0) {
        }
        clientGone = received <= 0;
    }
    m_clientClosed = clientGone;
    close(connection);
    return true;
}

QByteArray HttpAnswer(const QByteArray& body)
{
    // HTTP/1.0 with no Content-Length, so the body ends where the server closes the connection.
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + body;
}

QList<CFakeCDDBServer::Piece> WholeAnswer(const QByteArray& body)
{
    return {{HttpAnswer(body), 0}};
}

QList<CFakeCDDBServer::Piece> TrickleAnswer(const QByteArray& head, int count, int delayMs)
{
    // Example: count 3 and delayMs 100 give four pieces, the last "x" sent about 300 ms after the
    // head.
    QList<CFakeCDDBServer::Piece> pieces = {{head, 0}};
    for (int piece = 0; piece < count; ++piece)
        pieces.append({"x", delayMs});
    return pieces;
}

CMessageCollector::CMessageCollector()
{
    SetErrorMessageReceiver(&m_context, [this](const CErrorMessage& message) {
        texts.append(message.Text());
        // Once any message fails the check, the flag stays false for the rest of the collector's
        // life.
        allAreInformation = allAreInformation && message.type == QZ_MSG_INFORMATION &&
                            message.flags == QZ_MSG_TO_LIST && message.bringIntoView == 1;
    });
}

CMessageCollector::~CMessageCollector()
{
    // The receiver lambda captures this, so it is cleared here, paired with the constructor's
    // SetErrorMessageReceiver.
    ClearErrorMessageReceiver();
}
