// What the data-source benchmarks share: a directory catalogue with one volume folder of many files, an
// equivalent host folder (one empty file per catalogued file) for the reference listings, and their main.
#pragma once

#include "model/CatalogItemIDList.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/QzStatus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace bench {

// Writes volume "Disk" (media type 1) into the directory catalogue at root, with one folder "big" holding a file
// of each name, and an empty host file of each name in host.
inline void MakeVolumeFolder(const QString& root, const QString& host, const QStringList& names)
{
    QDir().mkpath(root);
    QDir().mkpath(host);
    CArchiveCatalog catalogue;
    catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, root);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Disk"));
    CArchiveVolume* created = nullptr;
    if (catalogue.CreateVolume(&info, &created, 0) != QZ_S_OK)
        std::abort();
    std::unique_ptr<CArchiveVolume> volume(created);
    CArchiveFolderItem folder;
    folder.SetName(QStringLiteral("big"));
    folder.attributes = 0x10;
    volume->CreateFolder(&folder);
    volume->OpenFolder(QStringLiteral("big"));
    for (qsizetype i = 0; i < names.size(); ++i) {
        CArchiveFolderItem item;
        item.SetName(names[i]);
        item.attributes = 0x20;
        item.size = static_cast<uint64_t>(i) * 1013;
        item.created = 133000000000000000ull + static_cast<uint64_t>(i) * 10000000ull;
        item.modified = item.created;
        volume->CreateFolderItem(&item);
        QFile(host + u'/' + names[i]).open(QIODevice::WriteOnly);
    }
    volume->ReadVolumeInfo(&info);
    info.mediaType = 1;
    volume->WriteVolumeInfo(&info);
}

// The identifier of the folder that MakeVolumeFolder writes.
inline CCatalogItemIDList VolumeFolder()
{
    CCatalogItemIDList folder;
    folder.AppendRoot();
    folder.AppendVolume(8, QStringLiteral("Disk"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, false,
                        0);
    folder.AppendVolumeFolder(QStringLiteral("big"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr,
                              false, 0);
    return folder;
}

// Runs the benchmarks of argv in an offscreen GUI application (list windows and icons need one; no screen is
// needed), after prepare has made their data.
inline int RunOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& prepare)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
