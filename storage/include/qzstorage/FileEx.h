// The file class through which every byte of a storage file passes: positioned reads and writes on a POSIX
// descriptor, with the last error cause, the current transfer direction and the priority handle (the body
// handle that positioned the file last). Reads are served from a cache of file pages, so the many small record
// reads cost no system call each; the file must not be changed by others while it is open.
//
// Writes go to the file at once (each write reaches the file before the next one starts, which the crash
// order of a storage relies on), unless gathering is on: then they change the cached pages only, and the
// changed pages are written in ascending order, a page a call, when the cache needs room, at
// Flush, Sync and Close. Gathering suits a file that nobody else reads until it is complete.
#pragma once

#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <unordered_map>
#include <vector>

enum QZE_TransferDirection : uint32_t {
    QZ_TRANSFER_CLOSED = 0,
    QZ_TRANSFER_READ = 1,
    QZ_TRANSFER_WRITE = 2,
    QZ_TRANSFER_EITHER = 3,
};

constexpr uint32_t QZ_NO_HANDLE = 0xFFFFFFFFu;

// Lets tests stand in for a full disk: asked before every write to the file (with gathering on, before every
// write of gathered pages), a false answer fails that write as a full disk does (ENOSPC).
class CFileFaultInjector {
public:
    virtual ~CFileFaultInjector() = default;
    virtual bool AllowWrite(uint64_t position, uint32_t count) = 0;
};

class CFileEx {
public:
    // modeCreate empties an existing file; modeCreateNew fails (EEXIST) when the path exists.
    enum OpenMode { modeRead, modeReadWrite, modeCreate, modeCreateNew };
    enum SeekOrigin { begin, current, end };

    CFileEx() = default;
    ~CFileEx();
    CFileEx(const CFileEx&) = delete;
    CFileEx& operator=(const CFileEx&) = delete;

    // Opens the file (a relative path is taken from the directory open at folder); on failure keeps errno as
    // the last error cause and returns false.
    bool Open(const QString& path, OpenMode mode, int folder = AT_FDCWD);
    void Close();
    // Takes an exclusive lock on the whole open file and checks that path still names it (nobody removed or
    // replaced it since it was opened). The lock belongs to this open of the file, not to the process: any
    // other open, in this process or another one, fails to take it until this one is closed. False, with the
    // cause as the last error (EAGAIN or EACCES: another open holds it; ENOENT: the file is no longer at path;
    // else locks are not offered here), when either fails. Needs a file opened for writing. A relative path
    // is taken from the directory open at folder.
    bool LockExclusive(const QString& path, int folder = AT_FDCWD);
    bool IsOpen() const { return m_fd >= 0; }
    bool IsReadOnly() const { return m_readOnly; }
    int Handle() const { return m_fd; }

    // Moves the position; false when the new position would be negative or past 4 GiB.
    bool Seek(int64_t offset, SeekOrigin origin);
    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd();
    uint64_t GetPosition() const { return m_position; }
    uint64_t GetLength() const { return m_length; }

    int32_t _CheckTransferDirection(QZE_TransferDirection direction);
    // 0 with the count read (less than asked at the end of the file), 0x80004005 on a file error.
    int32_t ReadEx(void* buffer, uint32_t count, uint32_t* read);
    // Reads exactly count bytes: 0x80004005 when fewer arrive.
    int32_t ReadExact(void* buffer, uint32_t count);
    int32_t WriteEx(const void* buffer, uint32_t count);
    // Writes the gathered pages, then the file's data to the disk.
    int32_t Sync();
    // Turns gathering of writes on or off; turning it off writes the gathered pages. Opening turns it off.
    int32_t SetGathering(bool on);
    // Writes the gathered pages to the file: 0x80004005 when that fails (the pages stay gathered).
    int32_t Flush();
    // While on, a read from a page that is not cached reads only the aligned 4 KiB around it, into a window of
    // its own, and leaves the cached pages as they are: for a walk that looks at one place per page and does
    // not come back, so that it costs a small read per place instead of a whole page.
    void SetGlancing(bool on) { m_glancing = on; }
    int GetLastError() const { return m_lastError; }
    // The error number of the first write (or sync) that failed since the file was opened; 0 while none did.
    int GetWriteError() const { return m_writeError; }

    uint32_t GetPriorityHandle() const { return m_priorityHandle; }
    void SetPriorityHandle(uint32_t handle) { m_priorityHandle = handle; }

    static void SetFaultInjector(CFileFaultInjector* injector);

private:
    static constexpr uint32_t kPageSize = 32 * 1024;
    static constexpr uint32_t kPageSlots = 128;  // at most 4 MiB of cached pages
    static constexpr uint64_t kNoPage = ~uint64_t(0);
    static constexpr uint32_t kGlanceSize = 4 * 1024;

    // A cached page of the file; bytes behind the file's end read as zero.
    struct Page {
        uint64_t index = kNoPage;
        uint64_t lastUse = 0;
        bool dirty = false;
        std::unique_ptr<uint8_t[]> bytes;
    };

    int32_t ReadDirect(uint8_t* buffer, uint32_t count, uint64_t position, uint32_t* read);
    int32_t WriteDirect(const uint8_t* data, uint32_t count, uint64_t position);
    // The cached page of that index, read from the file when it is not cached; null when that fails.
    Page* CachedPage(uint64_t index);
    // A slot for another page: a free one or the one used longest ago (gathered pages are written first).
    Page* FreeSlot();
    // Copies written bytes into the pages that are cached (writing through).
    void UpdatePages(const uint8_t* data, uint32_t count, uint64_t position);
    // Forgets the clean pages (after a write that may have reached the file only in part).
    void DropPages();
    int32_t WriteGathered(const uint8_t* data, uint32_t count);
    bool IsCached(uint64_t index) const
    {
        return (m_lastPage && m_lastPage->index == index) || m_pageIndex.count(index) != 0;
    }
    // Copies what the glance window holds at position (reading the window first when it does not cover
    // position); the count copied, 0 when the read failed.
    uint32_t ReadGlance(uint8_t* out, uint64_t position, uint64_t wanted);
    // Keeps error as the last error cause and, when it is the first, as the write error.
    void WriteFailed(int error);

    int m_fd = -1;
    std::vector<Page> m_pages;
    std::unordered_map<uint64_t, Page*> m_pageIndex;
    Page* m_lastPage = nullptr;
    bool m_glancing = false;
    std::unique_ptr<uint8_t[]> m_glance;  // kGlanceSize bytes of the file from m_glanceStart
    uint64_t m_glanceStart = kNoPage;     // kNoPage while the window holds nothing (every write empties it)
    uint64_t m_useClock = 0;
    bool m_gathering = false;
    uint64_t m_fileLength = 0;  // bytes the file itself holds (less than m_length while pages are gathered)
    bool m_readOnly = false;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    int m_lastError = 0;
    int m_writeError = 0;
    QZE_TransferDirection m_direction = QZ_TRANSFER_CLOSED;
    uint32_t m_priorityHandle = QZ_NO_HANDLE;
};
