// An IPv4 TCP client socket for the CDDB client's HTTP exchanges: each call returns when it is done, failed or timed
// out. Failures keep their cause in the CDDB thread error (errno, or 10022 for a host name that does not resolve).
// With an abort flag, every wait (the host name's lookup included) looks at it several times a second and fails with
// 10004 once it is raised, so that another thread can end an exchange at once.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>

class CHTTPSocket {
public:
    CHTTPSocket() = default;
    ~CHTTPSocket();
    CHTTPSocket(const CHTTPSocket&) = delete;
    CHTTPSocket& operator=(const CHTTPSocket&) = delete;

    // The flag (null: none) must outlive the socket's calls.
    void SetAbortFlag(const std::atomic<bool>* abort) { m_abort = abort; }

    bool Create();
    // Connects to a dotted address or a host name, waiting at most timeoutMs for the name's lookup and the connection
    // together (10060 when that passes).
    bool Connect(const QString& host, int port, int timeoutMs);
    // Sends every byte; waiting longer than Connect's time-out for room to send fails.
    bool Send(const char* bytes, size_t count);
    // Bytes received, 0 when the peer closed, -1 on an error.
    long Receive(char* buffer, size_t size);
    // Waits at most timeoutMs for data; false on an error of the wait.
    bool IsReadible(bool& readable, int timeoutMs);
    void Close();

private:
    // Waits at most timeoutMs for the events: 1 when they came, 0 at the time-out, -1 on an error or an abort.
    int Wait(short events, int timeoutMs);

    int m_socket = -1;
    int m_sendTimeoutMs = 0;
    const std::atomic<bool>* m_abort = nullptr;
};
