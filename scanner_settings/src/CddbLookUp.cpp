/*
 * Runs a CDDB album look-up on a detached worker thread and reports its result on the thread that
 * started it. start creates a shared SRun that the page and the worker both hold: the worker
 * stores each partial result there under its mutex and posts the final result to the owner unless
 * cancel has cleared it. A single-shot timer bounds the run, and timeOut hands back what was read
 * so far. deliver drops any result that belongs to a run no longer current.
 */
#include "CddbLookUp.h"

#include "MediaServices.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// "3 minutes", "10 seconds", "250 ms".
QString DurationText(std::chrono::milliseconds duration)
{
    // Chooses the largest unit that divides exactly: 180000 gives "3 minutes", 90000 gives "90
    // seconds", and 0 or 250 stay in ms.
    const auto count = duration.count();
    if (count > 0 && count % 60000 == 0)
        return count == 60000 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(count / 60000);
    if (count > 0 && count % 1000 == 0)
        return count == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(count / 1000);
    return QStringLiteral("%1 ms").arg(count);
}

}  // namespace

// What the page and the worker of one run share; the worker keeps it alive as long as it runs.
struct CCddbLookUp::SRun {
    std::atomic<bool> abort = false;
    std::unique_ptr<ICddbServer> server;  // destroyed before the flag it looks at
    std::mutex mutex;
    CCddbLookUp* owner = nullptr;  // null once the run was cancelled; guarded by mutex
    SCddbLookUpResult sofar;       // what the worker has read; guarded by mutex
};

QString SCddbLookUpResult::account() const
{
    // For example, a timeout with 25 matches and 3 albums read gives "…with 3 of 20 albums read."
    // followed by "The server found 25 matches; only the first 20 are asked for."
    const qsizetype asked = std::min(matches, kMaxCddbAlbums);
    QStringList sentences;
    if (outcome == kTimedOut) {
        const QString limit = DurationText(deadline);
        sentences << (matches == 0
                          ? QStringLiteral("The look-up stopped at its time limit of %1 before the server listed the "
                                           "albums.")
                                .arg(limit)
                          : QStringLiteral("The look-up stopped at its time limit of %1 with %2 of %3 albums read.")
                                .arg(limit)
                                .arg(albums.size())
                                .arg(asked));
    }
    if (matches > asked) {
        sentences << QStringLiteral("The server found %1 matches; only the first %2 are %3.")
                         .arg(matches)
                         .arg(asked)
                         .arg(outcome == kTimedOut ? QStringLiteral("asked for") : QStringLiteral("listed"));
    }
    if (!failedReads.isEmpty())
        sentences << QStringLiteral("Albums not read: %1.").arg(failedReads.join(QStringLiteral("; ")));
    // Sentences are joined by spaces; with none of the cases above the text is empty.
    return sentences.join(u' ');
}

SCddbLookUpResult LookUpAlbums(ICddbServer& server, const CCDDBSite& site, uint32_t discId,
                               const QList<CCDDBTrackPosition>& positions,
                               const std::function<void(const SCddbLookUpResult&)>& progress)
{
    SCddbLookUpResult result;
    QList<CCDDBQueryResult> matches;
    // If sites or query fails, the default result (kConnectionFailed, 0 matches) comes back and
    // progress is never called.
    if (!server.sites(site) || !server.query(site, discId, positions, &matches))
        return result;
    result.matches = matches.size();
    result.outcome = matches.isEmpty() ? SCddbLookUpResult::kNoAlbum : SCddbLookUpResult::kMatchesRead;
    progress(result);
    // QList::first(n) needs n no larger than the list, which the min keeps; an empty list runs no
    // reads.
    for (const CCDDBQueryResult& match : matches.first(std::min(matches.size(), kMaxCddbAlbums))) {
        SCddbAlbum album;
        album.closeMatch = !match.exact;
        if (server.read(site, match.discId, match.category, &album.record)) {
            result.albums.append(album);
        } else {
            // The disc id is written as 8 zero-padded hex digits, for example "<category> 0000abcd
            // (<why>)".
            result.failedReads.append(QStringLiteral("%1 %2 (%3)")
                                          .arg(match.category)
                                          .arg(match.discId, 8, 16, QLatin1Char('0'))
                                          .arg(server.failure()));
        }
        progress(result);
    }
    return result;
}

CCddbLookUp::CCddbLookUp(QObject* parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // Single shot, so a run times out at most once.
    connect(&m_deadline, &QTimer::timeout, this, &CCddbLookUp::timeOut);
}

CCddbLookUp::~CCddbLookUp()
{
    // Clears the run's owner so the worker never posts to a destroyed object; the worker is not
    // waited for.
    cancel();
}

void CCddbLookUp::start(ICddbService& service, const CCDDBSite& site, uint32_t discId,
                        const QList<CCDDBTrackPosition>& positions)
{
    // Cancelling first means a late result from the previous run cannot reach this object.
    cancel();
    auto run = std::make_shared<SRun>();
    run->owner = this;
    // The server is handed the run's abort flag, which cancel sets to break off its connection.
    run->server = service.server(&run->abort);
    m_run = run;
    m_deadline.start(service.lookUpDeadline());
    try {
        // The lambda's copy of run keeps the shared state alive until the worker ends; site and
        // positions are copied for the thread.
        std::thread([run, site, discId, positions] {
            const SCddbLookUpResult result =
                LookUpAlbums(*run->server, site, discId, positions, [&run](const SCddbLookUpResult& sofar) {
                    const std::lock_guard lock(run->mutex);
                    run->sofar = sofar;
                });
            {
                // The owner cannot go away while the result is posted to it: cancelling takes the lock first.
                const std::lock_guard lock(run->mutex);
                if (CCddbLookUp* owner = run->owner)
                    QMetaObject::invokeMethod(owner, [owner, run, result] { owner->deliver(run, result); },
                                              Qt::QueuedConnection);
            }
            // Last: once the server is gone, whatever the worker had to say is on its way.
            run->server.reset();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to run it on: the look-up fails as an unreachable server does.
        QMetaObject::invokeMethod(this, [this, run] { deliver(run, SCddbLookUpResult()); }, Qt::QueuedConnection);
    }
}

void CCddbLookUp::cancel()
{
    // The timer is stopped even when no run exists, so no stray timeout follows.
    m_deadline.stop();
    if (!m_run)
        return;
    // The flag is set before taking the lock, so a worker blocked in the server can be woken
    // without waiting for the mutex.
    m_run->abort = true;
    {
        const std::lock_guard lock(m_run->mutex);
        m_run->owner = nullptr;
    }
    // Only this object's reference is dropped; the worker's copy keeps SRun alive until the worker
    // ends.
    m_run.reset();
}

void CCddbLookUp::timeOut()
{
    if (!m_run)
        return;
    SCddbLookUpResult result;
    {
        const std::lock_guard lock(m_run->mutex);
        result = m_run->sofar;
    }
    result.outcome = SCddbLookUpResult::kTimedOut;
    // The started interval becomes the deadline in the text: 30000 ms reads "30 seconds".
    result.deadline = m_deadline.intervalAsDuration();
    // Cancelling before the emit stops the worker, drops its later delivery and leaves running()
    // false inside the slots.
    cancel();
    emit finished(result);
}

void CCddbLookUp::deliver(const std::shared_ptr<SRun>& run, const SCddbLookUpResult& result)
{
    // A run that was cancelled or replaced no longer matches m_run, so its result is dropped.
    if (run != m_run)
        return;
    m_deadline.stop();
    // Reset before the emit, so a slot sees no running look-up and may start another.
    m_run.reset();
    emit finished(result);
}
