// CHeldFolder: a catalogue folder held open by a descriptor while a temporary volume lives in it. Names in the
// folder are reached through the descriptor, so they follow the folder when it is renamed or moved meanwhile
// (by this program or another one), and a folder deleted meanwhile is told apart from a missing name.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace qzarchive {

// Which file a name led to: its device and inode, and its birth time where the file system keeps one, so that
// a file made later in the place of a removed one (it may get the same inode) is another file. Where there is
// no birth time, such a file is told apart by its length, its last status change and the volume name it holds
// (storedName, filled in by the caller that knows the file's format).
struct SFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool bornKnown = false;
    int64_t bornSeconds = 0;
    uint32_t bornNanoseconds = 0;
    uint64_t size = 0;
    int64_t changedSeconds = 0;
    uint32_t changedNanoseconds = 0;
    QString storedName;
    // True when other is this same file, as far as the fields above can tell.
    bool IsSameFile(const SFileIdentity& other) const;
};

class CHeldFolder {
public:
    CHeldFolder() = default;
    ~CHeldFolder();
    CHeldFolder(const CHeldFolder&) = delete;
    CHeldFolder& operator=(const CHeldFolder&) = delete;

    // Holds the directory at hostPath; false, with errno, when it cannot be opened.
    bool Open(const QString& hostPath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // The folder's host path now, with a trailing "/": its new place after a rename or move. Empty when it was
    // deleted or the system does not tell (no /proc).
    QString CurrentPath() const;
    // True when the folder was deleted since it was opened.
    bool WasDeleted() const;
    // Renames the entry from to to in the folder, replacing an entry to; false, with errno, when it fails.
    bool Rename(const QString& from, const QString& to) const;
    // The same, never replacing: false, with errno (EEXIST when to is there), when it fails.
    bool RenameNoReplace(const QString& from, const QString& to) const;
    // The file that name leads to in the folder (no symbolic link followed); none when there is no such entry
    // or it cannot be read.
    std::optional<SFileIdentity> Identity(const QString& name) const;
    // Removes the file name from the folder; false, with errno, when it fails.
    bool Remove(const QString& name) const;
    // Makes the renames and removals in the folder outlast a power cut; false, with errno, when it fails.
    bool Sync() const;

private:
    // Where the descriptor leads now, as the kernel names it; empty when the system does not tell.
    QByteArray LinkText() const;

    int m_fd = -1;
};

}  // namespace qzarchive
