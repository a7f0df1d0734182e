// The start-up clean-up of the temporary volumes that scans cut short left in directory and database
// catalogues. It walks the catalogues on a thread of its own, so that a large or remote catalogue does not
// hold up the first window; a running scan's file or rows are locked and stay (CMediaImageBeingMade).
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class CLeftoverCleanUp {
public:
    CLeftoverCleanUp() = default;
    // Stops the walk at its next entry and waits for it.
    ~CLeftoverCleanUp();
    CLeftoverCleanUp(const CLeftoverCleanUp&) = delete;
    CLeftoverCleanUp& operator=(const CLeftoverCleanUp&) = delete;

    // Walks each directory catalogue root (a host path), then each database catalogue (a connection string),
    // for the leftovers of scans' temporary volumes. A walk that is still running is stopped first.
    void Start(const QStringList& roots, const QStringList& databases);
    // Waits until the walk has ended.
    void Wait();
    // Stops the walk at its next entry and waits for it.
    void Stop();

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
