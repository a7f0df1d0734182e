/*
 * Gives positioned reads and writes on a POSIX descriptor through a few cached pages whose buffers
 * come from, and go back to, a process-wide pool. Writes either go straight to the file and are
 * copied into any cached page they overlap, or, while gathering is on, land only in cached pages
 * marked dirty until Flush writes them in ascending page order. m_length is the logical length
 * including gathered bytes, while m_fileLength is what has reached the file, so reads past the
 * latter are zero-filled rather than issued. The first write error since Open is kept apart from
 * the latest one.
 */
#include "qzstorage/FileEx.h"

#include "qzshared/QzStatus.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Consulted by every WriteDirect, Flush's page writes included; a refusal is reported as ENOSPC.
CFileFaultInjector* g_faultInjector = nullptr;
// Positions and write ends stop at 2^32 bytes: Seek refuses targets beyond it and WriteEx refuses
// writes ending past it.
constexpr uint64_t kMaxPosition = 0x100000000ull;

// Page buffers outlive the file that used them, up to one file's worth: a search opens volume after volume,
// and fresh memory for each of them costs more than reading their pages.
class CPagePool {
public:
    // A pooled buffer is handed back without regard to size, so every caller here asks for
    // kPageSize.
    std::unique_ptr<uint8_t[]> Take(uint32_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty())
            return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
        std::unique_ptr<uint8_t[]> bytes = std::move(m_free.back());
        m_free.pop_back();
        return bytes;
    }

    void Give(std::unique_ptr<uint8_t[]> bytes, size_t keep)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Null buffers and any beyond keep are not stored; the unique_ptr frees them.
        if (bytes && m_free.size() < keep)
            m_free.push_back(std::move(bytes));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<uint8_t[]>> m_free;
};

CPagePool& PagePool()
{
    static auto* pool = new CPagePool;  // never destroyed: files may close during the program's exit
    return *pool;
}
}  // namespace

void CFileEx::SetFaultInjector(CFileFaultInjector* injector)
{
    g_faultInjector = injector;
}

CFileEx::~CFileEx()
{
    Close();
}

bool CFileEx::Open(const QString& path, OpenMode mode, int folder)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    int flags = O_CLOEXEC;
    // modeCreate truncates an existing file; any mode not listed creates the file and fails with
    // EEXIST when it already exists.
    if (mode == modeRead)
        flags |= O_RDONLY;
    else if (mode == modeReadWrite)
        flags |= O_RDWR;
    else if (mode == modeCreate)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else
        flags |= O_RDWR | O_CREAT | O_EXCL;
    // A relative path is taken against the directory descriptor folder; an absolute one ignores
    // it.
    m_fd = ::openat(folder, name.constData(), flags, 0644);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    struct stat status {};
    // Directories, devices and pipes are refused so that st_size is a usable length for the page
    // logic.
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_lastError = errno ? errno : EINVAL;
        Close();
        return false;
    }
    m_readOnly = mode == modeRead;
    m_writeError = 0;
    // Slots start without buffers; CachedPage takes one from the pool on each slot's first use.
    m_pages.resize(kPageSlots);
    m_gathering = false;
    m_length = m_fileLength = static_cast<uint64_t>(status.st_size);
    m_position = 0;
    m_direction = QZ_TRANSFER_EITHER;
    m_priorityHandle = QZ_NO_HANDLE;
    return true;
}

bool CFileEx::LockExclusive(const QString& path, int folder)
{
    // An open-file-description lock: on NFS and SMB mounts the client hands it to the server, so programs on
    // other machines see it too (unless the share is mounted with local locks only).
    struct flock lock {};
    // l_start and l_len are zero, which locks the whole file however long it grows; F_OFD_SETLK
    // does not wait, so a lock held elsewhere fails at once.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (m_fd < 0 || ::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    struct stat opened {};
    struct stat named {};
    // If the path was renamed, unlinked or replaced since the open, device and inode no longer
    // match the locked file and the call fails with ENOENT.
    if (::fstat(m_fd, &opened) != 0 || ::fstatat(folder, QFile::encodeName(path).constData(), &named, 0) != 0
        || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        m_lastError = ENOENT;
        return false;
    }
    return true;
}

void CFileEx::Close()
{
    if (m_fd >= 0) {
        // Flush's result is dropped here, but WriteFailed has kept any failure in m_writeError.
        Flush();
        ::close(m_fd);
    }
    m_fd = -1;
    for (Page& page : m_pages)
        PagePool().Give(std::move(page.bytes), kPageSlots);
    m_pages.clear();
    m_pageIndex.clear();
    m_lastPage = nullptr;
    m_glancing = false;
    m_glanceStart = kNoPage;
    m_gathering = false;
    m_direction = QZ_TRANSFER_CLOSED;
    m_priorityHandle = QZ_NO_HANDLE;
}

bool CFileEx::Seek(int64_t offset, SeekOrigin origin)
{
    // Example: with m_length 100, Seek(-10, end) gives 90; a target past m_length is allowed and
    // the length changes only when something is written there.
    const int64_t base = origin == begin ? 0 : static_cast<int64_t>(origin == current ? m_position : m_length);
    const int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > kMaxPosition)
        return false;
    m_position = static_cast<uint64_t>(target);
    m_direction = QZ_TRANSFER_EITHER;
    m_priorityHandle = QZ_NO_HANDLE;
    return true;
}

uint64_t CFileEx::SeekToEnd()
{
    // The position is returned whether or not Seek succeeded.
    Seek(0, end);
    return m_position;
}

int32_t CFileEx::_CheckTransferDirection(QZE_TransferDirection direction)
{
    if (m_fd < 0)
        return QZ_E_FAIL;
    // Only a switch between read and write drops the priority handle; leaving QZ_TRANSFER_EITHER
    // keeps it.
    const bool turning = (m_direction == QZ_TRANSFER_READ && direction == QZ_TRANSFER_WRITE)
        || (m_direction == QZ_TRANSFER_WRITE && direction == QZ_TRANSFER_READ);
    if (turning)
        m_priorityHandle = QZ_NO_HANDLE;
    m_direction = direction;
    return QZ_S_OK;
}

int32_t CFileEx::ReadDirect(uint8_t* buffer, uint32_t count, uint64_t position, uint32_t* read)
{
    uint32_t done = 0;
    // Short reads are repeated and EINTR retried; end of file stops the loop with success and
    // fewer bytes than asked.
    while (done < count) {
        const ssize_t got = ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_lastError = errno;
            return QZ_E_FAIL;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    *read = done;
    return QZ_S_OK;
}

int32_t CFileEx::WriteDirect(const uint8_t* data, uint32_t count, uint64_t position)
{
    if (g_faultInjector && !g_faultInjector->AllowWrite(position, count)) {
        WriteFailed(ENOSPC);
        return QZ_E_FAIL;
    }
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(m_fd, data + done, count - done, static_cast<off_t>(position + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A pwrite returning zero is taken as EIO so the loop cannot spin.
        if (put <= 0) {
            WriteFailed(put < 0 ? errno : EIO);
            return QZ_E_FAIL;
        }
        done += static_cast<uint32_t>(put);
    }
    m_fileLength = std::max(m_fileLength, position + count);
    return QZ_S_OK;
}

CFileEx::Page* CFileEx::CachedPage(uint64_t index)
{
    Page* page = m_lastPage;
    if (!page || page->index != index) {
        const auto found = m_pageIndex.find(index);
        page = found != m_pageIndex.end() ? found->second : nullptr;
    }
    if (!page) {
        page = FreeSlot();
        if (!page)
            return nullptr;
        if (!page->bytes)
            page->bytes = PagePool().Take(kPageSize);
        const uint64_t start = index * kPageSize;
        uint32_t got = 0;
        // A page starting at or past the on-disk end is not read; for a last partial page
        // ReadDirect stops at end of file with got below kPageSize.
        if (start < m_fileLength && ReadDirect(page->bytes.get(), kPageSize, start, &got) != QZ_S_OK)
            return nullptr;
        // Zeroing the rest makes bytes past the file's end read as zeros and keeps stale pool
        // contents out of gathered writes.
        std::memset(page->bytes.get() + got, 0, kPageSize - got);
        page->index = index;
        m_pageIndex.emplace(index, page);
    }
    // Empty slots have lastUse 0 and the clock is pre-incremented, so FreeSlot takes them before
    // any page in use.
    page->lastUse = ++m_useClock;
    m_lastPage = page;
    return page;
}

CFileEx::Page* CFileEx::FreeSlot()
{
    Page* victim = &m_pages.front();
    for (Page& page : m_pages)
        if (page.lastUse < victim->lastUse)
            victim = &page;
    // Gathered pages leave together, in ascending order.
    if (victim->dirty && Flush() != QZ_S_OK)
        return nullptr;
    if (victim->index != kNoPage)
        m_pageIndex.erase(victim->index);
    victim->index = kNoPage;
    victim->lastUse = 0;
    // Stops CachedPage's fast path from returning a slot about to hold another page.
    if (m_lastPage == victim)
        m_lastPage = nullptr;
    return victim;
}

void CFileEx::UpdatePages(const uint8_t* data, uint32_t count, uint64_t position)
{
    const uint64_t end = position + count;
    // Example: 4 bytes at kPageSize - 2 touch the last two bytes of page 0 and the first two of
    // page 1; uncached pages are not loaded.
    for (uint64_t index = position / kPageSize; index * kPageSize < end; ++index) {
        const auto found = m_pageIndex.find(index);
        if (found == m_pageIndex.end())
            continue;
        const uint64_t from = std::max(position, index * kPageSize);
        const uint64_t to = std::min(end, (index + 1) * kPageSize);
        std::memcpy(found->second->bytes.get() + (from - index * kPageSize), data + (from - position), to - from);
    }
}

void CFileEx::DropPages()
{
    for (Page& page : m_pages) {
        // Dirty pages stay, since their bytes exist only here until flushed.
        if (page.dirty || page.index == kNoPage)
            continue;
        m_pageIndex.erase(page.index);
        page.index = kNoPage;
        page.lastUse = 0;
    }
    m_lastPage = nullptr;
}

int32_t CFileEx::ReadEx(void* buffer, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (_CheckTransferDirection(QZ_TRANSFER_READ) != QZ_S_OK)
        return QZ_E_FAIL;
    auto* out = static_cast<uint8_t*>(buffer);
    // Example: at position 90 with m_length 100, a request for 20 ends at 100 and reads 10; at or
    // past m_length it reads nothing and still succeeds.
    const uint64_t end = std::max(m_position, std::min<uint64_t>(m_position + count, m_length));
    uint32_t done = 0;
    while (m_position + done < end) {
        const uint64_t at = m_position + done;
        // Pages that IsCached reports come from the cache, so gathered bytes are seen; the rest
        // come from the glance buffer without evicting cached pages.
        if (m_glancing && !IsCached(at / kPageSize)) {
            const uint32_t piece = ReadGlance(out + done, at, end - at);
            if (piece == 0)
                return QZ_E_FAIL;
            done += piece;
            continue;
        }
        const Page* page = CachedPage(at / kPageSize);
        if (!page)
            return QZ_E_FAIL;
        const uint32_t offset = static_cast<uint32_t>(at % kPageSize);
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(kPageSize - offset, end - at));
        std::memcpy(out + done, page->bytes.get() + offset, piece);
        done += piece;
    }
    // On failure part of the buffer may be filled, but the position does not move and *read stays
    // 0.
    m_position += done;
    if (read)
        *read = done;
    return QZ_S_OK;
}

uint32_t CFileEx::ReadGlance(uint8_t* out, uint64_t position, uint64_t wanted)
{
    // The window is aligned to kGlanceSize and reloaded only when position falls outside it.
    if (m_glanceStart == kNoPage || position < m_glanceStart || position >= m_glanceStart + kGlanceSize) {
        if (!m_glance)
            m_glance = std::make_unique<uint8_t[]>(kGlanceSize);
        const uint64_t start = position - position % kGlanceSize;
        uint32_t got = 0;
        // Cleared first so a failed reload leaves no window claiming these bytes.
        m_glanceStart = kNoPage;
        if (start < m_fileLength && ReadDirect(m_glance.get(), kGlanceSize, start, &got) != QZ_S_OK)
            return 0;
        std::memset(m_glance.get() + got, 0, kGlanceSize - got);
        m_glanceStart = start;
    }
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(wanted, m_glanceStart + kGlanceSize - position));
    std::memcpy(out, m_glance.get() + (position - m_glanceStart), piece);
    return piece;
}

int32_t CFileEx::ReadExact(void* buffer, uint32_t count)
{
    uint32_t read = 0;
    if (ReadEx(buffer, count, &read) != QZ_S_OK || read != count)
        return QZ_E_FAIL;
    return QZ_S_OK;
}

int32_t CFileEx::WriteGathered(const uint8_t* data, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const uint64_t at = m_position + done;
        // CachedPage reads the page first, so a write covering part of a page keeps the bytes
        // around it.
        Page* page = CachedPage(at / kPageSize);
        if (!page)
            return QZ_E_FAIL;
        const uint32_t offset = static_cast<uint32_t>(at % kPageSize);
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(kPageSize - offset, count - done));
        std::memcpy(page->bytes.get() + offset, data + done, piece);
        page->dirty = true;
        done += piece;
    }
    return QZ_S_OK;
}

int32_t CFileEx::WriteEx(const void* buffer, uint32_t count)
{
    if (_CheckTransferDirection(QZ_TRANSFER_WRITE) != QZ_S_OK)
        return QZ_E_FAIL;
    if (m_readOnly || m_position + count > kMaxPosition) {
        WriteFailed(m_readOnly ? EBADF : EFBIG);
        return QZ_E_FAIL;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Any write may change bytes the glance buffer holds, so its window is dropped.
    m_glanceStart = kNoPage;
    if (m_gathering) {
        if (WriteGathered(in, count) != QZ_S_OK)
            return QZ_E_FAIL;
    } else {
        if (WriteDirect(in, count, m_position) != QZ_S_OK) {
            DropPages();  // part of the write may have reached the file
            return QZ_E_FAIL;
        }
        UpdatePages(in, count, m_position);
    }
    m_position += count;
    m_length = std::max(m_length, m_position);
    return QZ_S_OK;
}

int32_t CFileEx::Flush()
{
    std::vector<Page*> dirty;
    for (Page& page : m_pages)
        if (page.dirty)
            dirty.push_back(&page);
    // Front-to-back order means a failure leaves a prefix of the gathered pages written.
    std::sort(dirty.begin(), dirty.end(), [](const Page* a, const Page* b) { return a->index < b->index; });
    for (Page* page : dirty) {
        // The last page ends where the file does.
        const uint64_t start = page->index * kPageSize;
        // Example: with m_length at two and a half pages, page 2 writes half a page, and a page
        // wholly past m_length writes nothing and is just marked clean.
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(kPageSize, m_length - std::min(start, m_length)));
        // On failure this page and those after it stay dirty for a later Flush.
        if (count && WriteDirect(page->bytes.get(), count, start) != QZ_S_OK)
            return QZ_E_FAIL;
        page->dirty = false;
    }
    return QZ_S_OK;
}

void CFileEx::WriteFailed(int error)
{
    m_lastError = error;
    // m_writeError keeps the first write error since Open, m_lastError the latest.
    if (m_writeError == 0)
        m_writeError = error;
}

int32_t CFileEx::SetGathering(bool on)
{
    // Turning gathering off writes pending pages first; if that fails, gathering stays on.
    if (m_fd < 0 || (!on && Flush() != QZ_S_OK))
        return QZ_E_FAIL;
    m_gathering = on;
    return QZ_S_OK;
}

int32_t CFileEx::Sync()
{
    if (m_fd < 0 || Flush() != QZ_S_OK)
        return QZ_E_FAIL;
    if (::fsync(m_fd) != 0) {
        WriteFailed(errno);
        return QZ_E_FAIL;
    }
    return QZ_S_OK;
}
