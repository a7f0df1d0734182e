// The CDDB client's settings, errors, hello and the HTTP exchange that every server command shares.
#include "qzshared/CDDB.h"

#include "qzshared/ErrorMessage.h"

#include "CDDBCommand.h"
#include "CDDBText.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// Upper bound on one answer: ReadResponse fails with QZ_CDDB_BAD_ANSWER once the bytes received
// pass it, even before a terminator has arrived.
constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;
// Size of the receive buffer that Exchange hands to ReadResponse, so each Receive call takes at
// most this many bytes.
constexpr int kGrowBy = 4096;
// GetErrorMessage cuts the multimedia error text to this many UTF-16 units.
constexpr int kMaxMultimediaErrorText = 128;
constexpr qsizetype kAccountBufferBytes = 1024;  // doubled while the account's entry does not fit
// Doubling stops at this size (1024, 2048, … up to 1 MiB); if the entry still does not fit, the
// look-up finds nothing and the name is empty.
constexpr qsizetype kMaxAccountBufferBytes = 1024 * 1024;

// Every character that is not an ASCII letter or digit becomes "_"; no name at all becomes "Unknown".
QString HelloName(const QString& name, bool keepDots)
{
    // An empty user or host name becomes "Unknown" here, so the hello never holds an empty field
    // between its "+" separators.
    if (name.isEmpty())
        return QStringLiteral("Unknown");
    QString result = name;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        // The test runs per UTF-16 unit, so a non-ASCII letter gives "_" and a surrogate pair
        // gives "__". For example, "my host.local" gives "my_host_local" when dots are not kept,
        // and "1.2" stays "1.2" when they are.
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                          (keepDots && u == u'.');
        if (!kept)
            c = u'_';
    }
    return result;
}

// A one-line answer has no terminator: in modes 1 and 2 the read ends once the body's first line is complete and
// its code announces no list.
bool FirstLineEndsAnswer(const QByteArray& response)
{
    // Without the blank line that ends the HTTP header, or without a newline after the body's
    // first line, the answer cannot be judged yet and reading goes on.
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const qsizetype bodyStart = headerEnd + 4;
    const qsizetype lineEnd = response.indexOf('\n', bodyStart);
    if (lineEnd < 0)
        return false;
    // The line runs from the body start up to the "\n", so a "\r" may still end it; a code such as
    // 200 that IsListCode rejects ends the read without a terminator.
    return !cddb::IsListCode(cddb::ResponseCode(QString::fromLatin1(response.mid(bodyStart, lineEnd - bodyStart))));
}

// The server as the Host header and a proxy's target name it: the port follows the host unless it is HTTP's own.
QByteArray HostAndPort(const CCDDBSite& site)
{
    const QByteArray host = site.host.toLatin1();
    // For example, a host on port 8880 gives "host:8880", and on port 80 just "host".
    return site.port == 80 ? host : host + ':' + QByteArray::number(site.port);
}

// A value may go into a request only when it holds printable ASCII (no CR or LF: no header injection).
bool IsSendable(const QString& value)
{
    // An empty value passes. Rejecting everything outside 0x20–0x7E also means the later toLatin1
    // calls cannot alter any character.
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

}  // namespace

void SendCDDBMessage(const QString& text)
{
    // The channel cuts the text at 512 units (never inside a surrogate pair).
    SendErrorMessage(text, QZ_MSG_INFORMATION, 0);
}

uint32_t CCDDB::GetLastError() const
{
    // A multimedia error takes precedence; every failure path in this file clears it before
    // setting the thread error, so their codes come through.
    return m_lastMultimediaError != 0 ? m_lastMultimediaError : cddb::ThreadError();
}

QString CCDDB::GetErrorMessage() const
{
    // Mirrors GetLastError's precedence, so the text always belongs to the code it reports.
    if (m_lastMultimediaError != 0)
        return cddb::MultimediaErrorText(m_lastMultimediaError).left(kMaxMultimediaErrorText);
    return cddb::ErrorText(cddb::ThreadError());
}

QString CCDDB::GetFailureText() const
{
    // The server's own answer line, "401 rock 0501a202 No such CD entry in database.", when it refused the command.
    const QString line = cddb::SplitLines(m_lastCommandResponse).value(0).trimmed();
    // Only a complete refusal line is quoted: a code of 300 or more, followed by a blank and some
    // text. A bare "401" falls through to the error texts.
    if (cddb::ResponseCode(line) >= 300 && line.size() > 4 && line.at(3) == u' ')
        return line;
    if (GetLastError() == QZ_CDDB_BAD_ANSWER)
        return QStringLiteral("the server's answer could not be read");
    const QString error = GetErrorMessage();
    return error.isEmpty() ? QStringLiteral("no reason was given") : error;
}

void CCDDB::SetProxyDetails(const QString& host, int port, const QString& user, const QString& password)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUser = user;
    m_proxyPassword = password;
}

QString CCDDB::GetUserNameW()
{
    // getpwuid_r: look-ups may run on several threads at once.
    passwd account = {};
    passwd* found = nullptr;
    QByteArray buffer(kAccountBufferBytes, '\0');
    // getpwuid_r returns ERANGE when the entry does not fit the buffer; the buffer is then doubled
    // and the call retried.
    while (getpwuid_r(geteuid(), &account, buffer.data(), static_cast<size_t>(buffer.size()), &found) == ERANGE &&
           buffer.size() < kMaxAccountBufferBytes)
        buffer.resize(buffer.size() * 2);
    // A failed look-up yields an empty string, which HelloName turns into "Unknown".
    return found && found->pw_name ? QString::fromLocal8Bit(found->pw_name) : QString();
}

QString CCDDB::GetHostName()
{
    return QSysInfo::machineHostName();
}

QString CCDDB::GetHelloCommand()
{
    // Gives "hello=user+host+client+version&proto=N". Only the client name and version keep their
    // dots.
    return QStringLiteral("hello=%1+%2+%3+%4&proto=%5")
        .arg(HelloName(GetUserNameW(), false), HelloName(GetHostName(), false), HelloName(m_clientName, true),
             HelloName(m_clientVersion, true))
        .arg(m_protocolLevel);
}

bool CCDDB::Aborted() const
{
    // A null abort flag means the command can never be aborted.
    return m_abort && m_abort->load();
}

void CCDDB::Report(const QString& text)
{
    // Once aborted, messages are dropped, so a cancelled command does not flood the Output list
    // with follow-up failures.
    if (!Aborted())
        SendCDDBMessage(text);
}

void CCDDB::SendFailure(const QString& format, const QString& subject)
{
    const QString error = QString::number(static_cast<int>(GetLastError()));
    // With a subject the format takes it as %1, the error number as %2 and the text as %3; without
    // one, the number is %1 and the text %2.
    Report(subject.isNull() ? format.arg(error, GetErrorMessage()) : format.arg(subject, error, GetErrorMessage()));
}

void CCDDB::SetAnswerError(const QString& message)
{
    // Clearing the multimedia error makes GetLastError return QZ_CDDB_BAD_ANSWER, which
    // GetFailureText turns into its fixed sentence.
    m_lastMultimediaError = 0;
    cddb::SetThreadError(QZ_CDDB_BAD_ANSWER);
    Report(message);
}

int CCDDB::MillisecondsLeft() const
{
    // Exchange sets the deadline to twice the timeout, but each single wait is capped at one
    // timeout. With a timeout of 5000 and 7000 ms left this gives 5000; once the deadline has
    // passed it gives 0, which ReadResponse treats as a time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_commandDeadline -
                                                                           std::chrono::steady_clock::now());
    const int64_t limit = std::min<int64_t>(m_timeout, std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, limit));
}

QByteArray CCDDB::ProxyHeader(const CCDDBSite& site) const
{
    const QByteArray host = "Host: " + HostAndPort(site);
    if (m_proxyUser.isEmpty())
        return host;
    // Basic authentication: "user:password" is encoded as UTF-8 and then Base64. The Host line
    // comes last and carries no CR LF, which BuildRequest appends.
    const QByteArray credentials = (m_proxyUser + u':' + m_proxyPassword).toUtf8().toBase64();
    return "Proxy-Authorization: Basic " + credentials + "\r\n" + host;
}

void CCDDB::RefuseRequest(const char* name)
{
    m_lastMultimediaError = 0;
    cddb::SetThreadError(QZ_CDDB_INVALID_ARGUMENT);
    Report(QStringLiteral("The CDDB %1 request was not sent: it would hold a value that cannot be sent\n")
               .arg(QLatin1String(name)));
}

QByteArray CCDDB::BuildRequest(const cddb::Command& command, const CCDDBSite& site)
{
    const bool direct = m_proxyHost.isEmpty();
    // Through a proxy the request line must carry the absolute URL; a direct request carries only
    // the path.
    const QString target = direct ? site.path : "http://" + QString::fromLatin1(HostAndPort(site)) + site.path;
    QStringList values = command.headerValues;
    values << site.host << site.path << m_proxyHost << m_proxyUser << command.argument;
    // Every value that reaches the request text is checked, along with a category when the command
    // names one. An empty result is how Exchange learns the request was refused.
    if (!std::all_of(values.cbegin(), values.cend(), IsSendable) ||
        (!command.category.isNull() && !cddb::IsValidCategory(command.category))) {
        RefuseRequest(command.name);
        return QByteArray();
    }
    const QByteArray headers = (direct ? "Host: " + HostAndPort(site) : ProxyHeader(site)) + "\r\n";
    if (command.body.isNull()) {
        // A GET carries the command and the hello in the query string; HTTP/1.0 is used for both
        // request forms.
        return "GET " + target.toLatin1() + "?cmd=" + command.argument.toLatin1() + '&' +
               GetHelloCommand().toLatin1() + " HTTP/1.0\r\n" + headers + "\r\n";
    }
    // The POST header lines in command.headers already end in CR LF; Content-Length counts the
    // body's bytes.
    return "POST " + target.toLatin1() + " HTTP/1.0\r\n" + headers + command.headers + "Content-Length: " +
           QByteArray::number(command.body.size()) + "\r\n\r\n" + command.body;
}

bool CCDDB::Exchange(const cddb::Command& command, const CCDDBSite& site, QString& body)
{
    m_lastMultimediaError = 0;
    // Cleared so that GetFailureText never quotes the answer to an earlier command.
    m_lastCommandResponse.clear();
    if (Aborted()) {
        cddb::SetThreadError(QZ_CDDB_CANCELLED);
        return false;
    }
    const QByteArray request = BuildRequest(command, site);
    if (request.isEmpty())
        return false;
    const QString name = QLatin1String(command.name);
    // The deadline covers connecting and every read of the answer; MillisecondsLeft measures
    // against it.
    m_commandDeadline = std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(m_timeout);

    CHTTPSocket socket;
    socket.SetAbortFlag(m_abort);
    if (!socket.Create()) {
        SendFailure(QStringLiteral("Failed to create client socket for %1 command, GetLastError:%2, %3\n"), name);
        return false;
    }
    const bool direct = m_proxyHost.isEmpty();
    if (!socket.Connect(direct ? site.host : m_proxyHost, direct ? site.port : m_proxyPort, MillisecondsLeft())) {
        SendFailure(QStringLiteral("Could not connect to the CDDB HTTP server %1, GetLastError:%2, %3\n"),
                    site.host);
        return false;
    }
    if (!socket.Send(request.constData(), static_cast<size_t>(request.size()))) {
        SendFailure(QStringLiteral("An unexpected error occurred while sending the HTTP %1 request, "
                                   "GetLastError:%2, %3\n"),
                    name);
        return false;
    }
    QByteArray answer;
    // "\r\n.\r\n" ends a multi-line CDDB answer. On failure FailRead has already stored whatever
    // partial answer arrived.
    if (!ReadResponse(socket, "\r\n.\r\n", answer, kGrowBy, command.mode)) {
        Report(QStringLiteral("CDDB server did not respond correctly to the %1 command\n").arg(name));
        return false;
    }
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    // Only the part after the HTTP header is decoded. With no header end the body is null, and the
    // answer parsers then find no valid code.
    body = headerEnd < 0 ? QString() : cddb::DecodeText(answer.mid(headerEnd + 4));
    return true;
}

bool CCDDB::ReadResponse(CHTTPSocket& socket, const QByteArray& terminator, QByteArray& response, int growBy,
                         int mode)
{
    response.clear();
    QByteArray room(std::max(growBy, 1), '\0');
    for (;;) {
        const int wait = MillisecondsLeft();
        bool readable = false;
        // If the wait reports success with nothing readable, the read has timed out; if the wait
        // itself fails, the read stops without setting an error of its own.
        if (wait <= 0 || (socket.IsReadible(readable, wait) && !readable))
            return FailRead(response, QZ_CDDB_TIMED_OUT);
        if (!readable)
            return FailRead(response, 0);
        const long received = socket.Receive(room.data(), static_cast<size_t>(room.size()));
        if (received <= 0)
            return FailRead(response, received == 0 ? QZ_CDDB_BAD_ANSWER : 0);
        // Only the new bytes and the few before them can complete the terminator.
        const qsizetype searchFrom = std::max<qsizetype>(response.size() - terminator.size() + 1, 0);
        response.append(room.constData(), received);
        if (response.size() > kMaxAnswerBytes)
            return FailRead(response, QZ_CDDB_BAD_ANSWER);
        const qsizetype end = response.indexOf(terminator, searchFrom);
        if (end >= 0) {
            // The answer is kept without the terminator.
            response.truncate(end);
            return true;
        }
        // Modes 1 and 2 also accept a one-line answer that has no terminator at all.
        if (mode != 0 && FirstLineEndsAnswer(response))
            return true;
    }
}

bool CCDDB::FailRead(const QByteArray& response, uint32_t error)
{
    m_lastMultimediaError = 0;
    if (error != 0)
        cddb::SetThreadError(error);
    // The partial answer is kept so that GetFailureText can quote a refusal line the server sent
    // before the read failed.
    m_lastCommandResponse = cddb::DecodeText(response);
    return false;
}
