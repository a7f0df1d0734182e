#include "LeftoverCleanUp.h"

#include "qzarchive/ArchiveCatalog.h"

CLeftoverCleanUp::~CLeftoverCleanUp()
{
    Stop();
}

void CLeftoverCleanUp::Start(const QStringList& roots, const QStringList& databases, const QString& name)
{
    Stop();
    m_stop = false;
    m_thread = std::thread([this, roots, databases, name] {
        for (const QString& root : roots) {
            if (m_stop)
                return;
            CArchiveCatalog::DiscardTemporaryVolumes(root, name, &m_stop);
        }
        for (const QString& database : databases) {
            if (m_stop)
                return;
            CArchiveCatalog::DiscardTemporaryDbVolumes(database, name, &m_stop);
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
