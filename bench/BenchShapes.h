// Media of the shapes real disks have, written straight into a catalogue volume and as an equivalent host tree:
// folders side by side in one folder, all files in one folder, a chain of nested folders, and a tree two levels
// deep. Every volume holds one folder "top" whose content has the shape; the host tree has a folder "top" too.
// Every tenth file has a text value (one in a hundred holds the word "needle"), which the host file holds as its
// content; the other host files are empty.
#pragma once

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {

enum class Layout { SideBySide, OneFolder, Chain, Tree };

struct SShape {
    const char* name;
    Layout layout;
    // SideBySide: folders in "top"; Chain: levels; Tree: folders in "top" (each holds `inner` folders).
    int folders;
    int filesPerFolder;  // in each innermost folder (OneFolder: in "top")
    int inner = 0;       // Tree only

    int Entries() const
    {
        switch (layout) {
        case Layout::SideBySide:
        case Layout::Chain:
            return folders * (filesPerFolder + 1);
        case Layout::OneFolder:
            return filesPerFolder;
        case Layout::Tree:
            return folders * (1 + inner * (filesPerFolder + 1));
        }
        return 0;
    }

    std::string Label() const { return std::string(name) + ' ' + std::to_string(Entries()); }
};

constexpr int kShapeTextEvery = 10;
constexpr int kShapeNeedleEvery = 100;

inline QString ShapeFileName(int serial)
{
    return QStringLiteral("f_%1.%2").arg(serial, 7, 10, QLatin1Char('0')).arg(serial % 7 ? "dat" : "txt");
}

inline QString ShapeText(int serial)
{
    QString text = QStringLiteral("catalogued file %1 with a few words of description").arg(serial);
    if (serial % kShapeNeedleEvery == 0)
        text += QStringLiteral(" needle");
    return text;
}

// Writes one shape as volume "Disk" (media type 1) of a new directory catalogue at catalogRoot and as a host
// tree at hostRoot.
class CShapeWriter {
public:
    CShapeWriter(const QString& catalogRoot, const QString& hostRoot) : m_host(hostRoot)
    {
        QDir().mkpath(catalogRoot);
        QDir().mkpath(hostRoot);
        m_catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, catalogRoot);
    }

    void Write(const SShape& shape)
    {
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Disk"));
        CArchiveVolume* created = nullptr;
        if (m_catalogue.CreateVolume(&info, &created, 0) != QZ_S_OK)
            std::abort();
        m_volume.reset(created);
        const QString top = m_host + QStringLiteral("/top");
        Enter(QStringLiteral("top"), top);
        switch (shape.layout) {
        case Layout::OneFolder:
            Files(top, shape.filesPerFolder);
            break;
        case Layout::SideBySide:
            for (int f = 0; f < shape.folders; ++f) {
                const QString name = QStringLiteral("d_%1").arg(f, 6, 10, QLatin1Char('0'));
                Enter(name, top + u'/' + name);
                Files(top + u'/' + name, shape.filesPerFolder);
                Leave();
            }
            break;
        case Layout::Chain: {
            QString path = top;
            for (int level = 0; level < shape.folders; ++level) {
                path += QStringLiteral("/l");
                Enter(QStringLiteral("l"), path);
                Files(path, shape.filesPerFolder);
            }
            for (int level = 0; level < shape.folders; ++level)
                Leave();
            break;
        }
        case Layout::Tree:
            for (int a = 0; a < shape.folders; ++a) {
                const QString outer = QStringLiteral("a_%1").arg(a, 4, 10, QLatin1Char('0'));
                Enter(outer, top + u'/' + outer);
                for (int b = 0; b < shape.inner; ++b) {
                    const QString name = QStringLiteral("b_%1").arg(b, 4, 10, QLatin1Char('0'));
                    const QString path = top + u'/' + outer + u'/' + name;
                    Enter(name, path);
                    Files(path, shape.filesPerFolder);
                    Leave();
                }
                Leave();
            }
            break;
        }
        Leave();
        m_volume->ReadVolumeInfo(&info);
        info.mediaType = 1;
        m_volume->WriteVolumeInfo(&info);
        m_volume.reset();
    }

private:
    void Enter(const QString& name, const QString& hostPath)
    {
        CArchiveFolderItem folder;
        folder.SetName(name);
        folder.attributes = 0x10;
        folder.created = folder.modified = 133000000000000000ull;
        m_volume->CreateFolder(&folder);
        if (m_volume->OpenFolder(name) != QZ_S_OK)
            std::abort();
        QDir().mkpath(hostPath);
    }

    void Leave() { m_volume->OpenFolder(QStringLiteral("..")); }

    void Files(const QString& hostFolder, int count)
    {
        for (int i = 0; i < count; ++i, ++m_serial) {
            CArchiveFolderItem item;
            item.SetName(ShapeFileName(m_serial));
            item.attributes = 0x20;
            item.size = static_cast<uint64_t>(m_serial) * 1013u % (10u << 20);
            item.created = item.modified = 133000000000000000ull + static_cast<uint64_t>(m_serial) * 10000000ull;
            m_volume->CreateFolderItem(&item);
            QFile file(hostFolder + u'/' + item.Name());
            file.open(QIODevice::WriteOnly);
            if (m_serial % kShapeTextEvery == 0) {
                const QString text = ShapeText(m_serial);
                CVarData value;
                value.SetData(reinterpret_cast<const char16_t*>(text.utf16()));
                m_volume->AddFolderItemData(&value);
                file.write(text.toUtf8());
            }
        }
    }

    QString m_host;
    CArchiveCatalog m_catalogue;
    std::unique_ptr<CArchiveVolume> m_volume;
    int m_serial = 0;
};

// The folder of a shape's catalogue ("catalog") and host tree ("host"): below the folder that the environment
// variable VELKOR_BENCH_SHAPES names when it is set, kept between runs and shared by the benches so that a large
// shape is written once; else scratch.
inline QString ShapeFolder(const QString& scratch, const SShape& shape)
{
    const QString kept = qEnvironmentVariable("VELKOR_BENCH_SHAPES");
    if (kept.isEmpty())
        return scratch;
    return kept + u'/' + QString::fromStdString(shape.Label()).replace(u' ', u'_');
}

// Writes the shape into its folder unless an earlier run wrote it there whole.
inline void EnsureShape(const QString& folder, const SShape& shape)
{
    const QString done = folder + QStringLiteral("/written");
    if (QFile::exists(done))
        return;
    QDir(folder + QStringLiteral("/catalog")).removeRecursively();
    QDir(folder + QStringLiteral("/host")).removeRecursively();
    CShapeWriter(folder + QStringLiteral("/catalog"), folder + QStringLiteral("/host")).Write(shape);
    QFile(done).open(QIODevice::WriteOnly);
}

// The shapes the benches measure, each at a small and a large size, in that order. The tree has `treeFolders`
// top folders of 100 folders each, of 10 files and then of 100.
inline std::vector<SShape> ShapesAtTwoSizes(int treeFolders)
{
    return {
        {"tree", Layout::Tree, treeFolders, 100, 10},
        {"tree", Layout::Tree, treeFolders, 100, 100},
        {"one folder", Layout::OneFolder, 0, 10000},
        {"one folder", Layout::OneFolder, 0, 100000},
        {"side by side x10", Layout::SideBySide, 1000, 10},
        {"side by side x10", Layout::SideBySide, 10000, 10},
        {"side by side x1", Layout::SideBySide, 3000, 1},
        {"side by side x1", Layout::SideBySide, 30000, 1},
        {"chain", Layout::Chain, 100, 99},
        {"chain", Layout::Chain, 1000, 99},
    };
}

}  // namespace bench
