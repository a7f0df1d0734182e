#include "CddbLookUp.h"

#include "MediaServices.h"

#include <mutex>
#include <system_error>
#include <thread>

// What the page and the worker of one run share; the worker keeps it alive as long as it runs.
struct CCddbLookUp::SRun {
    std::atomic<bool> abort = false;
    std::unique_ptr<ICddbServer> server;  // destroyed before the flag it looks at
    std::mutex mutex;
    CCddbLookUp* owner = nullptr;  // null once the run was cancelled; guarded by mutex
};

SCddbLookUpResult LookUpAlbums(ICddbServer& server, const CCDDBSite& site, uint32_t discId,
                               const QList<CCDDBTrackPosition>& positions)
{
    SCddbLookUpResult result;
    QList<CCDDBQueryResult> matches;
    if (!server.sites(site) || !server.query(site, discId, positions, &matches))
        return result;
    if (matches.isEmpty()) {
        result.outcome = SCddbLookUpResult::kNoAlbum;
        return result;
    }
    for (const CCDDBQueryResult& match : matches.first(std::min(matches.size(), kMaxCddbAlbums))) {
        SCddbAlbum album;
        album.closeMatch = !match.exact;
        if (!server.read(site, match.discId, match.category, &album.record)) {
            result.outcome = SCddbLookUpResult::kReadFailed;
            result.albums.clear();
            return result;
        }
        result.albums.append(album);
    }
    result.outcome = SCddbLookUpResult::kAlbums;
    return result;
}

CCddbLookUp::CCddbLookUp(std::chrono::milliseconds deadline, QObject* parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(deadline);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        cancel();
        emit finished(SCddbLookUpResult());
    });
}

CCddbLookUp::~CCddbLookUp()
{
    cancel();
}

void CCddbLookUp::start(ICddbService& service, const CCDDBSite& site, uint32_t discId,
                        const QList<CCDDBTrackPosition>& positions)
{
    cancel();
    auto run = std::make_shared<SRun>();
    run->owner = this;
    run->server = service.server(&run->abort);
    m_run = run;
    m_deadline.start();
    try {
        std::thread([run, site, discId, positions] {
            const SCddbLookUpResult result = LookUpAlbums(*run->server, site, discId, positions);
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
    m_deadline.stop();
    if (!m_run)
        return;
    m_run->abort = true;
    {
        const std::lock_guard lock(m_run->mutex);
        m_run->owner = nullptr;
    }
    m_run.reset();
}

void CCddbLookUp::deliver(const std::shared_ptr<SRun>& run, const SCddbLookUpResult& result)
{
    if (run != m_run)
        return;
    m_deadline.stop();
    m_run.reset();
    emit finished(result);
}
