// Shared fixture of the storage tests: a temporary folder, a storage file in it, and byte-level helpers.
#pragma once

#include "FolderNameIndex.h"
#include "qzstorage/DataStorage.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// Reads a whole file; empty when it cannot be read.
QByteArray ReadWholeFile(const QString& path);
bool WriteWholeFile(const QString& path, const QByteArray& bytes);
uint32_t LoadU32(const QByteArray& bytes, qsizetype at);
uint16_t LoadU16At(const QByteArray& bytes, qsizetype at);
void StoreU32(QByteArray& bytes, qsizetype at, uint32_t value);

// Reaches the storage's free-space index, so that tests can plant entries in it.
class CStorageProbe : public CDataStorage {
public:
    uint32_t FreeSpaceIndex() { return _CheckDeletedSectorsIndexFile() == 0 ? m_freeSpaceIndex : QZ_NO_HANDLE; }
    // The address of the entry that every lookup by name in the folder finds with the mask.
    int32_t FindEntry(uint32_t folder, const QString& name, uint16_t mask, uint32_t* address)
    {
        return _FindInHandle(folder, name, mask, address, nullptr);
    }
    // Whether lookups in the folder go through its name index, or were refused one.
    bool NameIndexed(uint32_t folder) { return m_names->Has(_FolderAddress(folder)); }
    bool NameIndexRefused(uint32_t folder) { return m_names->Refused(_FolderAddress(folder)); }
    // The folders' name indexes from here on share bytes of memory (beside the largest folder's).
    void LimitNameIndex(size_t bytes) { m_names = std::make_unique<CFolderNameIndex>(bytes); }
    size_t NameIndexBuilds() const { return m_names->Builds(); }
    // The records that the folder's name index offers a lookup of the name (none when the folder is not indexed).
    size_t NameCandidates(uint32_t folder, const QString& name)
    {
        return m_names->Candidates(_FolderAddress(folder), _NameHash(name)).size();
    }
    uint64_t WalkedEntries() const { return m_walkedEntries; }
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates the storage file (case-sensitive unless told) and opens it.
    void CreateAndOpen(uint32_t flags = QZ_STORAGE_FLAG_VALID | QZ_STORAGE_FLAG_CASE_SENSITIVE);
    void Reopen();
    // Writes a whole body into a new file entry of the folder and closes it.
    void AddFileWithBody(uint32_t folder, const QString& name, const QByteArray& body, uint32_t flags = 0);
    QByteArray ReadBody(uint32_t handle);
    uint32_t Root();

    bool m_checkAtEnd = true;  // cleared by tests that damage the file on purpose
    QTemporaryDir m_dir;
    QString m_path;
    CStorageProbe m_storage;
};
