// Bounded reads of a file that may lie about its own offsets and lengths.
#pragma once

#include "qzcatalog/RegularFile.h"
#include "qzshared/ByteOrder.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

class CFileBytes
{
public:
    bool Open(const QString& path)
    {
        if (!OpenRegularFile(m_file, path))
            return false;
        m_size = uint64_t(m_file.size());
        return true;
    }

    // Reads through a copy of the open descriptor, from its start. The name, which a reader may take a format's hint
    // from, is not used to open the file.
    bool Open(int descriptor, const QString& name)
    {
        m_file.close();
        m_file.setFileName(name);
        const int copy = descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return false;
        if (!m_file.open(copy, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(copy);
            return false;
        }
        m_size = uint64_t(m_file.size());
        return m_file.seek(0);
    }

    uint64_t Size() const { return m_size; }
    // The open file, for a reader that reads it in its own way.
    QFile& File() { return m_file; }

    // length bytes at offset; nothing when they do not lie wholly in the file.
    std::optional<QByteArray> Read(uint64_t offset, uint64_t length)
    {
        if (offset > m_size || length > m_size - offset || !m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray bytes = m_file.read(qint64(length));
        if (uint64_t(bytes.size()) != length)
            return std::nullopt;
        return bytes;
    }

    template <typename T>
    std::optional<T> Value(uint64_t offset)
    {
        const std::optional<QByteArray> bytes = Read(offset, sizeof(T));
        if (!bytes)
            return std::nullopt;
        return qz::LoadLE<T>(reinterpret_cast<const uint8_t*>(bytes->constData()));
    }

private:
    QFile m_file;
    uint64_t m_size = 0;
};

// A little-endian field of bytes at offset; 0 when it does not lie in them.
template <typename T>
T FieldAt(const QByteArray& bytes, uint64_t offset)
{
    if (offset > uint64_t(bytes.size()) || sizeof(T) > uint64_t(bytes.size()) - offset)
        return 0;
    return qz::LoadLE<T>(reinterpret_cast<const uint8_t*>(bytes.constData()) + offset);
}
