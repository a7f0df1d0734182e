#include "qzstorage/FileEx.h"

#include "qzshared/QzStatus.h"

#include <QFile>

#include <cerrno>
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

int32_t CFileEx::ReadEx(void* buffer, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (_CheckTransferDirection(QZ_TRANSFER_READ) != QZ_S_OK)
        return QZ_E_FAIL;
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, out + done, count - done, static_cast<off_t>(m_position + done));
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
            return QZ_E_FAIL;
        }
        done += static_cast<uint32_t>(put);
    }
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
