/*
 * Walks each directory root and then each database on one worker thread, handing every discard
 * call the address of the shared stop flag. Start, Stop and the destructor all join that thread
 * first.
 */
#include "LeftoverCleanUp.h"

#include "qzarchive/MediaImageBeingMade.h"

CLeftoverCleanUp::~CLeftoverCleanUp()
{
    Stop();
}

void CLeftoverCleanUp::Start(const QStringList& roots, const QStringList& databases)
{
    // Joins any earlier walk first, because assigning to a joinable std::thread would call
    // std::terminate.
    Stop();
    m_stop = false;
    m_thread = std::thread([this, roots, databases] {
        for (const QString& root : roots) {
            if (m_stop)
                return;
            CMediaImageBeingMade::DiscardDirectoryLeftovers(root, &m_stop);
        }
        for (const QString& database : databases) {
            if (m_stop)
                return;
            CMediaImageBeingMade::DiscardDatabaseLeftovers(database, &m_stop);
        }
    });
}

void CLeftoverCleanUp::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CLeftoverCleanUp::Stop()
{
    m_stop = true;
    Wait();
}
