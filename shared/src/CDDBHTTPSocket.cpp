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

namespace {

// How long a wait runs before it looks at the abort flag again.
constexpr int kAbortCheckMs = 50;

void KeepErrno()
{
    cddb::SetThreadError(static_cast<uint32_t>(errno));
}

// The IPv4 address of a dotted address or a host name; false (10022) when the name does not resolve.
bool Resolve(const QString& host, in_addr& address)
{
    const QByteArray name = host.toUtf8();
    if (inet_pton(AF_INET, name.constData(), &address) == 1)
        return true;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found) {
        cddb::SetThreadError(QZ_CDDB_INVALID_ARGUMENT);
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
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
    in_addr address = {};
    if (m_socket < 0 || port <= 0 || port > 65535) {
        cddb::SetThreadError(QZ_CDDB_INVALID_ARGUMENT);
        return false;
    }
    if (!Resolve(host, address))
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
        const int ready = Wait(POLLOUT, timeoutMs);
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
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (m_abort && m_abort->load()) {
            cddb::SetThreadError(QZ_CDDB_CANCELLED);
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int64_t longest = m_abort ? kAbortCheckMs : std::max(timeoutMs, 0);
        const int step = static_cast<int>(std::clamp<int64_t>(left, 0, longest));
        pollfd wait = {m_socket, events, 0};
        const int ready = poll(&wait, 1, step);
        if (ready < 0 && errno != EINTR) {
            KeepErrno();
            return -1;
        }
        if (ready > 0)
            return 1;
        if (left <= 0)
            return 0;
    }
}

void CHTTPSocket::Close()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}
