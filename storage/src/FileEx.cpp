#include "qzstorage/FileEx.h"

#include "qzshared/QzStatus.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
CFileFaultInjector* g_faultInjector = nullptr;
constexpr uint64_t kMaxPosition = 0x100000000ull;
}

void CFileEx::SetFaultInjector(CFileFaultInjector* injector)
{
    g_faultInjector = injector;
}

CFileEx::~CFileEx()
{
    Close();
}

bool CFileEx::Open(const QString& path, OpenMode mode)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    int flags = O_CLOEXEC;
    if (mode == modeRead)
        flags |= O_RDONLY;
    else if (mode == modeReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    m_fd = ::open(name.constData(), flags, 0644);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_lastError = errno ? errno : EINVAL;
        Close();
        return false;
    }
    m_readOnly = mode == modeRead;
    m_window.resize(kWindowSize);
    m_windowValid = 0;
    m_length = static_cast<uint64_t>(status.st_size);
    m_position = 0;
    m_direction = QZ_TRANSFER_EITHER;
    m_priorityHandle = QZ_NO_HANDLE;
    return true;
}

void CFileEx::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_windowValid = 0;
    m_direction = QZ_TRANSFER_CLOSED;
    m_priorityHandle = QZ_NO_HANDLE;
}

bool CFileEx::Seek(int64_t offset, SeekOrigin origin)
{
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
    Seek(0, end);
    return m_position;
}

int32_t CFileEx::_CheckTransferDirection(QZE_TransferDirection direction)
{
    if (m_fd < 0)
        return QZ_E_FAIL;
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

bool CFileEx::FillWindow(uint64_t position)
{
    m_windowStart = position - position % kWindowAlign;
    m_windowValid = 0;
    uint32_t got = 0;
    if (ReadDirect(m_window.data(), kWindowSize, m_windowStart, &got) != QZ_S_OK)
        return false;
    m_windowValid = got;
    return true;
}

void CFileEx::UpdateWindow(const uint8_t* data, uint32_t count, uint64_t position)
{
    const uint64_t validEnd = m_windowStart + m_windowValid;
    const uint64_t windowEnd = m_windowStart + kWindowSize;
    if (position + count <= m_windowStart || position > validEnd)
        return;  // outside, or leaving a hole behind the mirrored bytes
    const uint64_t from = std::max(position, m_windowStart);
    const uint64_t to = std::min(position + count, windowEnd);
    if (from < to)
        std::memcpy(m_window.data() + (from - m_windowStart), data + (from - position), to - from);
    if (to > validEnd)
        m_windowValid = static_cast<uint32_t>(to - m_windowStart);
}

int32_t CFileEx::ReadEx(void* buffer, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (_CheckTransferDirection(QZ_TRANSFER_READ) != QZ_S_OK)
        return QZ_E_FAIL;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (count > kWindowSize - kWindowAlign) {
        if (ReadDirect(out, count, m_position, &done) != QZ_S_OK)
            return QZ_E_FAIL;
    } else {
        const bool inside = m_position >= m_windowStart && m_position + count <= m_windowStart + m_windowValid;
        if (!inside && !FillWindow(m_position))
            return QZ_E_FAIL;
        const uint64_t validEnd = m_windowStart + m_windowValid;
        done = m_position >= validEnd ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, validEnd - m_position));
        std::memcpy(out, m_window.data() + (m_position - m_windowStart), done);
    }
    m_position += done;
    if (read)
        *read = done;
    return QZ_S_OK;
}

int32_t CFileEx::ReadExact(void* buffer, uint32_t count)
{
    uint32_t read = 0;
    if (ReadEx(buffer, count, &read) != QZ_S_OK || read != count)
        return QZ_E_FAIL;
    return QZ_S_OK;
}

int32_t CFileEx::WriteEx(const void* buffer, uint32_t count)
{
    if (_CheckTransferDirection(QZ_TRANSFER_WRITE) != QZ_S_OK)
        return QZ_E_FAIL;
    if (m_readOnly || m_position + count > kMaxPosition) {
        m_lastError = m_readOnly ? EBADF : EFBIG;
        return QZ_E_FAIL;
    }
    if (g_faultInjector && !g_faultInjector->AllowWrite(m_position, count)) {
        m_lastError = EIO;
        return QZ_E_FAIL;
    }
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(m_fd, in + done, count - done, static_cast<off_t>(m_position + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            m_lastError = put < 0 ? errno : EIO;
            m_windowValid = 0;  // part of the write may have reached the file
            return QZ_E_FAIL;
        }
        done += static_cast<uint32_t>(put);
    }
    UpdateWindow(reinterpret_cast<const uint8_t*>(in), count, m_position);
    m_position += done;
    if (m_position > m_length)
        m_length = m_position;
    return QZ_S_OK;
}

int32_t CFileEx::Sync()
{
    if (m_fd < 0 || ::fsync(m_fd) != 0) {
        m_lastError = errno;
        return QZ_E_FAIL;
    }
    return QZ_S_OK;
}
