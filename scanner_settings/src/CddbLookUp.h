// The CDDB album look-up of the image name page. The server's commands (sites, query, a read for each match) run
// on a worker thread, so that a server that is slow, silent or trickling never holds up the user interface; the
// outcome comes back on the thread that started the look-up. Cancelling, or the look-up's own deadline, ends it at
// once: the worker's connection is aborted and whatever it finds later is dropped. Nothing ever waits for the worker,
// which keeps all it uses and ends by itself.
#pragma once

#include "qzshared/CDDBTypes.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

class ICddbServer;
class ICddbService;

// At most this many of the server's matches are read: each is a command of its own.
constexpr qsizetype kMaxCddbAlbums = 20;

// One album the server offered.
struct SCddbAlbum {
    CCDDBRecord record;
    bool closeMatch = false;  // one of the server's close (inexact) matches
};

struct SCddbLookUpResult {
    enum Outcome {
        kAlbums,            // at least one album
        kNoAlbum,           // the server knows no album of the disc
        kConnectionFailed,  // the server did not answer the sites or query command, or the deadline passed
        kReadFailed,        // a match's record could not be read
    };
    Outcome outcome = kConnectionFailed;
    QList<SCddbAlbum> albums;
};

// The server's part of the look-up, in order: whether the server answers, the disc's matches, then each match's
// record (the first kMaxCddbAlbums); a failed read ends it with no albums.
SCddbLookUpResult LookUpAlbums(ICddbServer& server, const CCDDBSite& site, uint32_t discId,
                               const QList<CCDDBTrackPosition>& positions);

class CCddbLookUp : public QObject {
    Q_OBJECT
public:
    // Each command has its own time-out as well; this bounds the whole look-up.
    static constexpr std::chrono::milliseconds kDeadline = std::chrono::minutes(3);

    explicit CCddbLookUp(std::chrono::milliseconds deadline = kDeadline, QObject* parent = nullptr);
    ~CCddbLookUp() override;
    CCddbLookUp(const CCddbLookUp&) = delete;
    CCddbLookUp& operator=(const CCddbLookUp&) = delete;

    bool running() const { return m_run != nullptr; }
    // Starts a look-up with a server of the service (a running one is cancelled first).
    void start(ICddbService& service, const CCDDBSite& site, uint32_t discId,
               const QList<CCDDBTrackPosition>& positions);
    // Ends the running look-up at once; it sends no finished.
    void cancel();

signals:
    // The look-up ended by itself or its deadline passed.
    void finished(const SCddbLookUpResult& result);

private:
    struct SRun;

    // Hands the result of the run to the page, unless the run was cancelled meanwhile.
    void deliver(const std::shared_ptr<SRun>& run, const SCddbLookUpResult& result);

    std::shared_ptr<SRun> m_run;  // the running look-up; null when none runs
    QTimer m_deadline;
};
