#include "InstanceChecker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kActivate = "activate\n";
constexpr int kConnectTimeoutMs = 2000;
constexpr int kLockTimeoutMs = 5000;

// Makes folder, or takes the one there, as a real folder that only this user may enter (mode 0700). False when
// it is not a folder or belongs to someone else.
bool MakePrivateFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    return (info.st_mode & 07777) == 0700 || chmod(name.constData(), 0700) == 0;
}

}  // namespace

CInstanceChecker::CInstanceChecker(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent)
    , m_path(QDir(folder).filePath(name))
{
}

CInstanceChecker::~CInstanceChecker() = default;

QString CInstanceChecker::DefaultFolder(const QString& fallback)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    // A socket path holds at most 107 bytes, which a deep data folder passes: a short folder of this user's
    // own in the temporary folder instead.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("velkor-%1").arg(getuid()));
    return MakePrivateFolder(folder) ? folder : fallback;
}

bool CInstanceChecker::PreviousInstanceRunning()
{
    if (m_server || m_otherRunning)
        return m_otherRunning;
    // The lock makes "find no answer, remove the stale socket, listen" one step: two programs started at once
    // cannot both remove a socket and both listen.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.tryLock(kLockTimeoutMs);
    if (Listen())
        return false;
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.abort();
        m_otherRunning = true;
        return true;
    }
    QLocalServer::removeServer(m_path);
    if (!Listen())
        qWarning("Velkor: the single-instance socket %s cannot be created", qPrintable(m_path));
    return false;
}

bool CInstanceChecker::Listen()
{
    // Without socket options: with them Qt binds elsewhere and renames the socket over the path, which would
    // replace a running instance's socket instead of failing.
    auto* server = new QLocalServer(this);
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceChecker::OnNewConnection);
    return true;
}

bool CInstanceChecker::ActivatePreviousInstance()
{
    if (!m_otherRunning)
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kActivate);
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

bool CInstanceChecker::TrackFirstInstanceRunning(QWidget* mainWindow)
{
    if (m_otherRunning || !m_server)
        return false;
    m_mainWindow = mainWindow;
    return true;
}

void CInstanceChecker::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_clients >= kMaxClients) {
            Drop(socket);
            continue;
        }
        ++m_clients;
        connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The buffer never holds more than the longest line and one byte, however much the peer writes.
        socket->setReadBufferSize(kMaxLineBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequests(socket); });
        ReadRequests(socket);
    }
}

void CInstanceChecker::ReadRequests(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLineBytes + 1);
        if (!line.endsWith('\n')) {
            Drop(socket);  // a line longer than a line may be
            return;
        }
        if (line == kActivate)
            Activate();
    }
    // What is left is the start of a line: as long as a line may be, it can only grow too long.
    if (socket->bytesAvailable() >= kMaxLineBytes)
        Drop(socket);
}

void CInstanceChecker::Drop(QLocalSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

void CInstanceChecker::Activate()
{
    emit activationRequested();
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    QWidget* target = QApplication::activeModalWidget();
    if (!target)
        target = m_mainWindow;
    target->raise();
    target->activateWindow();
}
