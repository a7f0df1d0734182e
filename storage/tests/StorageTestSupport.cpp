/*
 * Helpers for the storage tests: raw file reads and writes, little-endian field access for
 * patching stored bytes, and a gtest fixture that owns one storage file in a temporary folder.
 * SetUp picks the path, the helpers create, reopen and fill the storage through m_storage, and
 * TearDown closes it before the finished file goes through CheckStorageFile. Tests that leave a
 * damaged file clear m_checkAtEnd so that this check is skipped.
 */
#include "StorageTestSupport.h"

#include "StorageChecker.h"

#include "qzshared/QzStatus.h"

#include <QFile>

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Little-endian: the byte at `at` is the lowest. Bytes 01 02 03 04 give 0x04030201, because the
// loop starts from the highest byte and shifts each earlier one up.
uint32_t LoadU32(const QByteArray& bytes, qsizetype at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes.at(at + i));
    return value;
}

uint16_t LoadU16At(const QByteArray& bytes, qsizetype at)
{
    return uint16_t(uint8_t(bytes.at(at)) | (uint8_t(bytes.at(at + 1)) << 8));
}

// This is the inverse of LoadU32. 0x04030201 is stored as 01 02 03 04 from `at` on.
void StoreU32(QByteArray& bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

void StorageTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("volume.qzs"));
}

void StorageTest::TearDown()
{
    // The storage is closed before the check reads the file.
    if (m_storage.IsOpen()) {
        EXPECT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    }
    // Every file a test leaves behind must pass the independent format check.
    if (m_checkAtEnd && QFile::exists(m_path)) {
        EXPECT_EQ(CheckStorageFile(m_path).join(QStringLiteral("; ")).toStdString(), "");
    }
}

void StorageTest::CreateAndOpen(uint32_t flags)
{
    ASSERT_EQ(m_storage.CreateStorage(m_path, flags), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
}

void StorageTest::Reopen()
{
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
}

uint32_t StorageTest::Root()
{
    // This helper returns a value, so it uses EXPECT, since gtest's ASSERT needs a void function.
    // It returns QZ_NO_HANDLE if the call does not set the handle.
    uint32_t root = QZ_NO_HANDLE;
    EXPECT_EQ(m_storage.GetRootFolderHandle(&root), QZ_S_OK);
    return root;
}

void StorageTest::AddFileWithBody(uint32_t folder, const QString& name, const QByteArray& body, uint32_t flags)
{
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFileW(folder, name, QString(), &handle, 0, nullptr, nullptr, nullptr, flags), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, body.constData(), uint32_t(body.size())), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

QByteArray StorageTest::ReadBody(uint32_t handle)
{
    QByteArray all;
    char buffer[1000];
    for (;;) {
        uint32_t read = 0;
        // A short final block is appended before the status is looked at. Any status other than
        // QZ_S_OK ends the loop, and that status is expected to be QZ_S_END_OF_DATA.
        const int32_t status = m_storage.ReadBlock(handle, buffer, sizeof buffer, &read);
        all.append(buffer, read);
        if (status != QZ_S_OK) {
            EXPECT_EQ(status, QZ_S_END_OF_DATA);
            return all;
        }
    }
}
