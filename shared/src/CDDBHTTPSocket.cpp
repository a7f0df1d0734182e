#include "qzshared/CDDBHTTPSocket.h"

#include "qzshared/CDDB.h"

#include "CDDBText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// How long a wait runs before it looks at the abort flag again.
constexpr int kAbortCheckMs = 50;

void KeepErrno()
{
    cddb::SetThreadError(static_cast<uint32_t>(errno));
}

using Clock = std::chrono::steady_clock;

// Milliseconds from now to the deadline; 0 once it has passed.
int64_t MillisecondsUntil(Clock::time_point deadline)
{
    return std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0);
}

// Calls wait with the milliseconds it may wait until it returns other than 0 (1 done, -1 failed) or the deadline has
// passed (0). With an abort flag the steps last at most kAbortCheckMs and a raised flag fails (-1, 10004).
template <typename Step>
int WaitInSteps(const std::atomic<bool>* abort, Clock::time_point deadline, Step wait)
{
    for (;;) {
        if (abort && abort->load()) {
            cddb::SetThreadError(QZ_CDDB_CANCELLED);
            return -1;
        }
        const int64_t left = MillisecondsUntil(deadline);
        const int result = wait(static_cast<int>(abort ? std::min<int64_t>(left, kAbortCheckMs) : left));
        if (result != 0 || left <= 0)
            return result;
    }
}

// A host name being looked up in the background; glibc's lookup thread writes into it until the lookup is done.
struct SNameLookUp {
    SNameLookUp() = default;
    ~SNameLookUp()
    {
        if (request.ar_result)
            freeaddrinfo(request.ar_result);
    }
    SNameLookUp(const SNameLookUp&) = delete;
    SNameLookUp& operator=(const SNameLookUp&) = delete;

    QByteArray name;
    addrinfo hints = {};
    gaicb request = {};
};

// The lookups given up while glibc was running them; each is freed by a later lookup once it is done.
struct SAbandonedLookUps {
    std::mutex mutex;
    std::vector<std::unique_ptr<SNameLookUp>> lookUps;
};

// Never destroyed: a lookup still running when the program ends is not freed under glibc's feet.
SAbandonedLookUps& Abandoned()
{
    static auto* abandoned = new SAbandonedLookUps;
    return *abandoned;
}

void FreeFinishedLookUps()
{
    SAbandonedLookUps& abandoned = Abandoned();
    const std::lock_guard lock(abandoned.mutex);
    std::erase_if(abandoned.lookUps, [](const auto& lookUp) { return gai_error(&lookUp->request) != EAI_INPROGRESS; });
}

// A lookup no longer waited for: freed at once when it never ran or is done, else kept until it is done.
void Abandon(std::unique_ptr<SNameLookUp> lookUp)
{
    if (gai_cancel(&lookUp->request) != EAI_NOTCANCELED)
        return;
    SAbandonedLookUps& abandoned = Abandoned();
    const std::lock_guard lock(abandoned.mutex);
    abandoned.lookUps.push_back(std::move(lookUp));
}

// The IPv4 address of a dotted address or a host name, looked up until the deadline unless aborted; false with
// 10022 when the name does not resolve, 10060 when the deadline passed, 10004 on an abort.
bool Resolve(const QString& host, in_addr& address, const std::atomic<bool>* abort, Clock::time_point deadline)
{
    const QByteArray name = host.toUtf8();
    if (inet_pton(AF_INET, name.constData(), &address) == 1)
        return true;
    if (name.isEmpty()) {
        cddb::SetThreadError(QZ_CDDB_INVALID_ARGUMENT);
        return false;
    }
    FreeFinishedLookUps();
    auto lookUp = std::make_unique<SNameLookUp>();
    lookUp->name = name;
    lookUp->hints.ai_family = AF_INET;
    lookUp->hints.ai_socktype = SOCK_STREAM;
    lookUp->request.ar_name = lookUp->name.constData();
    lookUp->request.ar_request = &lookUp->hints;
    gaicb* requests[] = {&lookUp->request};
    // A request that could not start keeps its zero status and no result: it fails below as an unknown name.
    getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
    const int done = WaitInSteps(abort, deadline, [&lookUp](int stepMs) {
        const gaicb* const waited[] = {&lookUp->request};
        const timespec step = {stepMs / 1000, (stepMs % 1000) * 1000000L};
        gai_suspend(waited, 1, &step);
        return gai_error(&lookUp->request) == EAI_INPROGRESS ? 0 : 1;
    });
    if (done <= 0) {
        if (done == 0)
            cddb::SetThreadError(QZ_CDDB_TIMED_OUT);
        Abandon(std::move(lookUp));
        return false;
    }
    const addrinfo* found = lookUp->request.ar_result;
    if (gai_error(&lookUp->request) != 0 || !found) {
        cddb::SetThreadError(QZ_CDDB_INVALID_ARGUMENT);
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    return true;
}

bool SetBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

}  // namespace

CHTTPSocket::~CHTTPSocket()
{
    Close();
}

bool CHTTPSocket::Create()
{
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        KeepErrno();
        return false;
    }
    return true;
}

bool CHTTPSocket::Connect(const QString& host, int port, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    in_addr address = {};
    if (m_socket < 0 || port <= 0 || port > 65535) {
        cddb::SetThreadError(QZ_CDDB_INVALID_ARGUMENT);
        return false;
    }
    if (!Resolve(host, address, m_abort, deadline))
        return false;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr = address;

    // Connect without blocking so that an unreachable server costs at most the time-out.
    if (!SetBlocking(m_socket, false)) {
        KeepErrno();
        return false;
    }
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS) {
            KeepErrno();
            return false;
        }
        const int ready = Wait(POLLOUT, static_cast<int>(MillisecondsUntil(deadline)));
        if (ready <= 0) {
            if (ready == 0)
                cddb::SetThreadError(QZ_CDDB_TIMED_OUT);
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            cddb::SetThreadError(static_cast<uint32_t>(error != 0 ? error : errno));
            return false;
        }
    }
    if (!SetBlocking(m_socket, true)) {
        KeepErrno();
        return false;
    }
    m_sendTimeoutMs = timeoutMs;
    return true;
}

bool CHTTPSocket::Send(const char* bytes, size_t count)
{
    while (count > 0) {
        // Never blocks inside send: a server that stops reading is waited for with the time-out and the abort flag.
        const ssize_t sent = send(m_socket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                const int ready = Wait(POLLOUT, m_sendTimeoutMs);
                if (ready == 0)
                    cddb::SetThreadError(QZ_CDDB_TIMED_OUT);
                if (ready <= 0)
                    return false;
                continue;
            }
            KeepErrno();
            return false;
        }
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

long CHTTPSocket::Receive(char* buffer, size_t size)
{
    for (;;) {
        const ssize_t received = recv(m_socket, buffer, size, 0);
        if (received >= 0)
            return static_cast<long>(received);
        if (errno != EINTR) {
            KeepErrno();
            return -1;
        }
    }
}

bool CHTTPSocket::IsReadible(bool& readable, int timeoutMs)
{
    const int ready = Wait(POLLIN, timeoutMs);
    readable = ready > 0;
    return ready >= 0;
}

int CHTTPSocket::Wait(short events, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    return WaitInSteps(m_abort, deadline, [this, events](int stepMs) {
        pollfd wait = {m_socket, events, 0};
        const int ready = poll(&wait, 1, stepMs);
        if (ready < 0 && errno != EINTR) {
            KeepErrno();
            return -1;
        }
        return ready > 0 ? 1 : 0;
    });
}

void CHTTPSocket::Close()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}
