// A blocking IPv4 TCP client socket for the CDDB client's HTTP exchanges.
// Failures keep their cause in the CDDB thread error (errno, or 10022 for a host name that does not resolve).
#pragma once

#include <QString>

#include <cstddef>

class CHTTPSocket {
public:
    CHTTPSocket() = default;
    ~CHTTPSocket();
    CHTTPSocket(const CHTTPSocket&) = delete;
    CHTTPSocket& operator=(const CHTTPSocket&) = delete;

    bool Create();
    // Connects to a dotted address or a host name, waiting at most timeoutMs for the connection.
    bool Connect(const QString& host, int port, int timeoutMs);
    // Sends every byte; a send that blocks longer than the socket's send time-out fails.
    bool Send(const char* bytes, size_t count);
    // Bytes received, 0 when the peer closed, -1 on an error.
    long Receive(char* buffer, size_t size);
    // Waits at most timeoutMs for data; false on an error of the wait.
    bool IsReadible(bool& readable, int timeoutMs);
    void Close();

private:
    int m_socket = -1;
};
