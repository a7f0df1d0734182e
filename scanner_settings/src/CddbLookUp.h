// The CDDB album look-up of the image name page. The server's commands (sites, query, a read for each match) run
// on a worker thread, so that a server that is slow, silent or trickling never holds up the user interface; the
// outcome comes back on the thread that started the look-up. Cancelling, or the look-up's own deadline, ends it at
// once: the worker's connection is aborted and whatever it finds later is dropped; at the deadline the albums read
// until then are handed back. Nothing ever waits for the worker, which keeps all it uses and ends by itself.
#pragma once

#include "qzshared/CDDBTypes.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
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
        kMatchesRead,       // each match listed was asked for: its album, or why it could not be read
        kNoAlbum,           // the server knows no album of the disc
        kConnectionFailed,  // the server did not answer the sites or query command
        kTimedOut,          // the look-up's deadline passed first: what was read until then
    };
    Outcome outcome = kConnectionFailed;
    qsizetype matches = 0;     // how many matches the server gave; 0 until it gave them
    QList<SCddbAlbum> albums;  // in the server's order
    QStringList failedReads;   // "<category> <disc id> (<why>)" of each record that could not be read
    std::chrono::milliseconds deadline{0};  // the limit a look-up that timed out reached

    // What the user is told besides the albums: why the look-up ended early and with how many albums, the matches
    // left unlisted, the records that could not be read; empty when there is nothing to tell.
    QString account() const;
};

// The server's part of the look-up, in order: whether the server answers, the disc's matches, then each match's
// record (the first kMaxCddbAlbums). A record that cannot be read is named with its reason and the next is still
// read. progress is given the result so far once the matches are known and after each record.
SCddbLookUpResult LookUpAlbums(ICddbServer& server, const CCDDBSite& site, uint32_t discId,
                               const QList<CCDDBTrackPosition>& positions,
                               const std::function<void(const SCddbLookUpResult&)>& progress);

class CCddbLookUp : public QObject {
    Q_OBJECT
public:
    explicit CCddbLookUp(QObject* parent = nullptr);
    ~CCddbLookUp() override;
    CCddbLookUp(const CCddbLookUp&) = delete;
    CCddbLookUp& operator=(const CCddbLookUp&) = delete;

    bool running() const { return m_run != nullptr; }
    // Starts a look-up with a server of the service, bounded by the service's deadline (a running one is
    // cancelled first).
    void start(ICddbService& service, const CCDDBSite& site, uint32_t discId,
               const QList<CCDDBTrackPosition>& positions);
    // Ends the running look-up at once; it sends no finished.
    void cancel();

signals:
    // The look-up ended by itself, or its deadline passed with the albums read until then.
    void finished(const SCddbLookUpResult& result);

private:
    struct SRun;

    // Ends the running look-up with what its worker has read so far.
    void timeOut();

    // Hands the result of the run to the page, unless the run was cancelled meanwhile.
    void deliver(const std::shared_ptr<SRun>& run, const SCddbLookUpResult& result);

    std::shared_ptr<SRun> m_run;  // the running look-up; null when none runs
    QTimer m_deadline;
};
