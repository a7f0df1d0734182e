// The file class through which every byte of a storage file passes: positioned reads and writes on a POSIX
// descriptor, with the last error cause, the current transfer direction and the priority handle (the body
// handle that positioned the file last). Reads are served from one write-through window of the file, so the
// many small record reads cost no system call each; the file must not be changed by others while it is open.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

enum QZE_TransferDirection : uint32_t {
    QZ_TRANSFER_CLOSED = 0,
    QZ_TRANSFER_READ = 1,
    QZ_TRANSFER_WRITE = 2,
    QZ_TRANSFER_EITHER = 3,
};

constexpr uint32_t QZ_NO_HANDLE = 0xFFFFFFFFu;

// Lets tests stand in for a disk that fails: asked before every write, a false answer fails that write.
class CFileFaultInjector {
public:
    virtual ~CFileFaultInjector() = default;
    virtual bool AllowWrite(uint64_t position, uint32_t count) = 0;
};

class CFileEx {
public:
    enum OpenMode { modeRead, modeReadWrite, modeCreate };
    enum SeekOrigin { begin, current, end };

    CFileEx() = default;
    ~CFileEx();
    CFileEx(const CFileEx&) = delete;
    CFileEx& operator=(const CFileEx&) = delete;

    // Opens the file; on failure keeps errno as the last error cause and returns false.
    bool Open(const QString& path, OpenMode mode);
    void Close();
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
    // Writes the file's data to the disk.
    int32_t Sync();
    int GetLastError() const { return m_lastError; }

    uint32_t GetPriorityHandle() const { return m_priorityHandle; }
    void SetPriorityHandle(uint32_t handle) { m_priorityHandle = handle; }

    static void SetFaultInjector(CFileFaultInjector* injector);

private:
    static constexpr uint32_t kWindowSize = 16 * 1024;
    static constexpr uint32_t kWindowAlign = 4096;

    int32_t ReadDirect(uint8_t* buffer, uint32_t count, uint64_t position, uint32_t* read);
    bool FillWindow(uint64_t position);
    void UpdateWindow(const uint8_t* data, uint32_t count, uint64_t position);

    int m_fd = -1;
    std::vector<uint8_t> m_window;
    uint64_t m_windowStart = 0;
    uint32_t m_windowValid = 0;  // bytes of the window that mirror the file
    bool m_readOnly = false;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    int m_lastError = 0;
    QZE_TransferDirection m_direction = QZ_TRANSFER_CLOSED;
    uint32_t m_priorityHandle = QZ_NO_HANDLE;
};
