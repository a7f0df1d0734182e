// A temporary "PlugIns" folder holding chosen variants of the test plug-in, and a state block that starts with
// the built-in set's plug-in record, as the registry has it.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class PlugInTestFolder {
public:
    PlugInTestFolder() : m_folder(m_root.path() + QStringLiteral("/PlugIns/")) { QDir().mkpath(m_folder); }

    // The folder, ending with "/".
    const QString& Folder() const { return m_folder; }
    QString Root() const { return m_root.path(); }

    // Copies the variant (good, noinfo, refuse, throwinfo, badrecords, txt200) under the name; its path.
    QString Add(const char* variant, const QString& name) const
    {
        const QString path = m_folder + name;
        const QString built = QStringLiteral(QZ_TEST_PLUGIN_DIR "/qztest_%1.so").arg(QString::fromLatin1(variant));
        EXPECT_TRUE(QFile::copy(built, path)) << qPrintable(built);
        return path;
    }
    QString AddFile(const QString& name, const QByteArray& content) const
    {
        QFile file(m_folder + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

private:
    QTemporaryDir m_root;
    QString m_folder;
};

inline void AddBuiltInSet(QZ_SHARED_PARSER& state)
{
    static const char16_t notice[] = u"Built-in parsers";
    auto builtIns = std::make_unique<QZ_PLUGIN_INFO>();
    builtIns->notice = notice;
    builtIns->number = 2;
    state.plugIns.push_back(std::move(builtIns));
}
