// One running program per user: the first instance listens on a local socket; a later start finds it there,
// asks it to come forward and ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QWidget;

class CInstanceChecker : public QObject {
    Q_OBJECT
public:
    // name is the socket's name, placed in folder (the user's runtime folder).
    CInstanceChecker(const QString& name, const QString& folder, QObject* parent = nullptr);
    ~CInstanceChecker() override;

    // Claims the instance unless another one answers on the socket. A socket left behind by an ended program is
    // replaced. True when another instance runs.
    bool PreviousInstanceRunning();
    // Asks the other instance to come forward; true when it got the request.
    bool ActivatePreviousInstance();
    // Publishes this instance's main window: activation requests bring it (or its modal dialog) forward.
    // False when this instance is not the first.
    bool TrackFirstInstanceRunning(QWidget* mainWindow);

    // The default socket folder: $XDG_RUNTIME_DIR, else a private folder "velkor-<user id>" in the temporary
    // folder, else fallback.
    static QString DefaultFolder(const QString& fallback);

    // Limits on what peers may send: a line holds at most this many bytes with its line feed, and at most this
    // many peers are connected at once. A peer that exceeds either is dropped.
    static constexpr qint64 kMaxLineBytes = 256;
    static constexpr int kMaxClients = 8;

signals:
    void activationRequested();

private:
    bool Listen();
    void OnNewConnection();
    // Handles every complete line the peer sent; drops a peer whose line is too long.
    void ReadRequests(QLocalSocket* socket);
    static void Drop(QLocalSocket* socket);
    void Activate();

    QString m_path;
    QLocalServer* m_server = nullptr;
    int m_clients = 0;
    bool m_otherRunning = false;
    QPointer<QWidget> m_mainWindow;
};
