// A directory catalogue in a temporary folder for the archive's tests.
#pragma once

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveTypes.h"
#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace archive_test {

// A file or folder entry with the given fields.
inline CArchiveFolderItem MakeItem(const QString& name, uint32_t attributes, uint64_t size, FILETIME created,
                                   FILETIME modified, const QString& alias = QString())
{
    CArchiveFolderItem item;
    item.SetName(name);
    item.SetAlias(alias);
    item.attributes = attributes;
    item.size = size;
    item.created = created;
    item.modified = modified;
    return item;
}

// Each test gets a fresh temporary folder whose "catalog" subfolder is connected as a directory
// catalogue; the QTemporaryDir deletes it all when the fixture is destroyed.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + QStringLiteral("/catalog");
        // The folder must exist before SetConnection, and it needs a valid temporary directory
        // first.
        ASSERT_TRUE(QDir().mkpath(m_root));
        ASSERT_EQ(m_catalog.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
    }

    // A host path below the catalogue root.
    QString Host(const QString& relative) const { return m_root + u'/' + relative; }
    // Relative paths use '/' as on the host, unlike the catalogue's backslash paths.
    bool Exists(const QString& relative) const { return QFileInfo::exists(Host(relative)); }
    // An ASSERT in a helper returns only from the helper, so the test itself keeps running.
    void MakeDir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(Host(relative))); }
    void MakeFile(const QString& relative, const QByteArray& bytes = "x") const
    {
        QFile file(Host(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray ReadWhole(const QString& relative) const
    {
        QFile file(Host(relative));
        // A missing or unreadable file yields an empty array, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString CurrentPath() const
    {
        QString path;
        m_catalog.GetCurrentPath(path);
        return path;
    }

    // Declared first, the temporary folder is destroyed last, after the catalogue is.
    QTemporaryDir m_dir;
    QString m_root;
    CArchiveCatalog m_catalog;
};

}  // namespace archive_test
