// Searches a catalogue of 100 volumes holding 1,000,000 items in all (each volume: 10 folders of 999 files;
// every tenth file has an alias and a text value) by a name pattern, by a text expression and by size, and
// reports items searched per second. As references in the same run: `find -name` over an equivalent
// directory tree (one empty file per catalogued file; items/s counts its entries) and `grep -c` over the same
// texts in flat files (one file per volume, one text per line; items/s counts the texts). At the end the medians
// of the wall times and the ratios of the searches to their references are printed.
//
// Then each shape of medium (folders side by side, one folder, a chain of nested folders, a two-level tree) at a
// small and a large size, one volume each, searched by name and by text against `find -name` and `grep -rc` over
// an equivalent host tree; for each the ratios and the growth of the cost per entry from the small to the large
// size are printed. Every search and command runs once untimed first, and each shape's runs are as many at both
// sizes, so that the growth compares warm runs with warm runs.
#include "BenchRatio.h"
#include "BenchShapes.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveSearch.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzshared/ProgressStatus.h"
#include "qzshared/QzStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kVolumes = 100;
constexpr int kFoldersPerVolume = 10;
constexpr int kFilesPerFolder = 999;
constexpr int kItems = kVolumes * kFoldersPerVolume * (kFilesPerFolder + 1);  // 1,000,000
constexpr int kTextEvery = 10;
constexpr int kNeedleEvery = 100;  // one text in a hundred holds the searched word

QString FileName(int volume, int folder, int file)
{
    return QStringLiteral("file_%1_%2_%3%4")
        .arg(volume)
        .arg(folder)
        .arg(file)
        .arg(file % 7 == 0 ? QStringLiteral(".txt") : QStringLiteral(".dat"));
}

QString TextValue(int serial)
{
    QString text = QStringLiteral("scanned media document number %1 with a few words of description").arg(serial);
    if (serial % kNeedleEvery == 0)
        text += QStringLiteral(" needle");
    return text;
}

uint64_t FileSize(int serial)
{
    return (static_cast<uint64_t>(serial) * 7919u) % (10u << 20);
}

// The catalogue, the directory tree and the flat text files, made once per run.
class Fixture {
public:
    Fixture()
    {
        QElapsedTimer timer;
        timer.start();
        m_catalogRoot = m_dir.filePath(QStringLiteral("catalog"));
        m_treeRoot = m_dir.filePath(QStringLiteral("tree"));
        m_textRoot = m_dir.filePath(QStringLiteral("texts"));
        for (const QString& path : {m_catalogRoot, m_treeRoot, m_textRoot})
            QDir().mkpath(path);
        m_catalog.SetConnection(QZ_CONNECTION_DIRECTORY, m_catalogRoot);
        int serial = 0;
        for (int v = 0; v < kVolumes; ++v)
            serial = MakeVolume(v, serial);
        std::fprintf(stderr, "catalogue, tree and texts made in %.1f s (%d items)\n", timer.elapsed() / 1000.0, serial);
    }

    CArchiveCatalog& Catalog() { return m_catalog; }
    const QString& TreeRoot() const { return m_treeRoot; }
    const QString& TextRoot() const { return m_textRoot; }

private:
    int MakeVolume(int v, int serial)
    {
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Volume%1").arg(v, 3, 10, QLatin1Char('0')));
        CArchiveVolume* created = nullptr;
        if (m_catalog.CreateVolume(&info, &created, 0) != QZ_S_OK)
            std::abort();
        std::unique_ptr<CArchiveVolume> volume(created);
        QFile texts(m_textRoot + QStringLiteral("/%1.txt").arg(info.Name()));
        texts.open(QIODevice::WriteOnly);
        for (int f = 0; f < kFoldersPerVolume; ++f) {
            const QString folderName = QStringLiteral("folder_%1").arg(f);
            const QString treeFolder = m_treeRoot + u'/' + info.Name() + u'/' + folderName;
            QDir().mkpath(treeFolder);
            CArchiveFolderItem folder;
            folder.SetName(u'\\' + folderName);
            folder.attributes = 0x10;
            volume->CreateFolder(&folder);
            volume->OpenFolder(u'\\' + folderName);
            for (int i = 0; i < kFilesPerFolder; ++i, ++serial) {
                CArchiveFolderItem item;
                item.SetName(FileName(v, f, i));
                item.attributes = 0x20;
                item.size = FileSize(serial);
                const bool withText = serial % kTextEvery == 0;
                if (withText)
                    item.SetAlias(QStringLiteral("alias_%1").arg(serial));
                volume->CreateFolderItem(&item);
                if (withText) {
                    const QString text = TextValue(serial);
                    CVarData value;
                    value.SetData(reinterpret_cast<const char16_t*>(text.utf16()));
                    volume->AddFolderItemData(&value);
                    texts.write(text.toUtf8() + '\n');
                }
                QFile(treeFolder + u'/' + item.Name()).open(QIODevice::WriteOnly);
            }
            ++serial;  // the folder counts as an item
        }
        return serial;
    }

    QTemporaryDir m_dir;
    QString m_catalogRoot;
    QString m_treeRoot;
    QString m_textRoot;
    CArchiveCatalog m_catalog;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

class CountingSink : public CArchiveSearchResult {
public:
    int32_t AddItem(SArchiveSearchItem* item) override
    {
        delete item;
        return ++hits;
    }
    void SetStatusText(const QString&) override {}
    int32_t GetItemCount() override { return hits; }
    void RemoveAll() override { hits = 0; }
    int32_t hits = 0;
};

// What a progress window costs at least: the texts are taken, the cancel flag is read.
class QuietProgress : public CProgressStatus {
public:
    void SetCancelStatus(int status) override { m_cancel = status; }
    int GetCancelStatus() override { return m_cancel; }
    void SetProgressText(const QString& text) override { benchmark::DoNotOptimize(text.size()); }

private:
    int m_cancel = 0;
};

// Searches the whole catalogue once untimed, then once an iteration, recording each time under name; items is what
// it holds.
void SearchCatalogue(benchmark::State& state, CArchiveCatalog& catalog, const std::string& name,
                     SArchiveFindParam& param, int items)
{
    param.catalogFolder = QStringLiteral("\\");
    const auto search = [&] {
        CountingSink sink;
        QuietProgress progress;
        if (QZ_FAILED(catalog.Search(&param, &progress, &sink)))
            state.SkipWithError("search failed");
        return sink.hits;
    };
    int hits = search();
    for (auto _ : state) {
        const double start = WallSeconds();
        hits = search();
        BenchRatios().Add(name, WallSeconds() - start);
    }
    state.counters["hits"] = hits;
    state.counters["items/s"] = benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
}

void RunSearch(benchmark::State& state, const char* name, SArchiveFindParam& param)
{
    SearchCatalogue(state, Data().Catalog(), name, param, kItems);
}

void BM_SearchByName(benchmark::State& state)
{
    SArchiveFindParam param;
    param.findWhat = QStringLiteral("file_*_3_1?.txt");
    RunSearch(state, "name pattern", param);
}

void BM_SearchByText(benchmark::State& state)
{
    SArchiveFindParam param;
    param.criteria = QZ_FIND_TEXT;
    param.textExpression = QStringLiteral("needle");
    ParseSearchExpression(param.textExpression, param.parsedExpression, QZE_SEARCH_ALL_WORDS);
    RunSearch(state, "text expression", param);
}

void BM_SearchBySize(benchmark::State& state)
{
    SArchiveFindParam param;
    param.criteria = QZ_FIND_SIZE;
    param.sizeComparison = QZ_SIZE_GREATER;
    param.sizeNumber = 9;
    param.sizeUnit = QZ_SIZE_MEGABYTES;
    RunSearch(state, "size", param);
}

// Runs a shell command over the reference files once untimed, then once an iteration; count is the number of
// names or texts it goes through.
void RunCommand(benchmark::State& state, const char* name, const QString& command, int count)
{
    const QByteArray line = QFile::encodeName(command);
    const auto run = [&] {
        if (std::system(line.constData()) != 0)
            state.SkipWithError("command failed");
    };
    run();
    for (auto _ : state) {
        const double start = WallSeconds();
        run();
        BenchRatios().Add(name, WallSeconds() - start);
    }
    state.counters["items/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FindByName(benchmark::State& state)
{
    RunCommand(state, "find -name",
               QStringLiteral("find '%1' -name 'file_*_3_1?.txt' | wc -l > /dev/null").arg(Data().TreeRoot()), kItems);
}

void BM_GrepCountText(benchmark::State& state)
{
    RunCommand(state, "grep -c", QStringLiteral("grep -c needle '%1'/*.txt > /dev/null").arg(Data().TextRoot()),
               kItems / kTextEvery);
}

// One shape at one size: its catalogue and host tree, made when a benchmark first needs them.
class ShapeData {
public:
    explicit ShapeData(const bench::SShape& shape) : m_shape(shape) {}

    const bench::SShape& Shape() const { return m_shape; }
    CArchiveCatalog& Catalog()
    {
        Make();
        return m_catalog;
    }
    QString HostTop()
    {
        Make();
        return m_folder + QStringLiteral("/host/top");
    }

private:
    void Make()
    {
        if (m_made)
            return;
        m_made = true;
        QElapsedTimer timer;
        timer.start();
        m_folder = bench::ShapeFolder(m_dir.path(), m_shape);
        bench::EnsureShape(m_folder, m_shape);
        m_catalog.SetConnection(QZ_CONNECTION_DIRECTORY, m_folder + QStringLiteral("/catalog"));
        std::fprintf(stderr, "%s: volume and host tree made in %.1f s\n", m_shape.Label().c_str(),
                     timer.elapsed() / 1000.0);
    }

    bench::SShape m_shape;
    bool m_made = false;
    QTemporaryDir m_dir;
    QString m_folder;
    CArchiveCatalog m_catalog;
};

// Each shape at a small and a large size, in that order.
std::vector<std::unique_ptr<ShapeData>>& Shapes()
{
    static std::vector<std::unique_ptr<ShapeData>> shapes = [] {
        std::vector<std::unique_ptr<ShapeData>> made;
        for (const bench::SShape& shape : bench::ShapesAtTwoSizes(10))
            made.push_back(std::make_unique<ShapeData>(shape));
        return made;
    }();
    return shapes;
}

constexpr const char* kShapePattern = "f_*1?.txt";
// The timed runs of each shape's searches and commands, the same at both sizes.
constexpr int kShapeRuns = 7;

void RunShapeSearch(benchmark::State& state, ShapeData& data, const std::string& name, SArchiveFindParam& param)
{
    SearchCatalogue(state, data.Catalog(), name, param, data.Shape().Entries());
}

void RegisterShapeBenchmarks()
{
    for (const std::unique_ptr<ShapeData>& owned : Shapes()) {
        ShapeData* data = owned.get();
        const std::string label = data->Shape().Label();
        const auto add = [&](const std::string& kind, auto run) {
            benchmark::RegisterBenchmark((kind + '/' + label).c_str(), run)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(kShapeRuns);
        };
        add("BM_ShapeSearchByName", [data, label](benchmark::State& state) {
            SArchiveFindParam param;
            param.findWhat = QLatin1String(kShapePattern);
            RunShapeSearch(state, *data, "name " + label, param);
        });
        add("BM_ShapeFindByName", [data, label](benchmark::State& state) {
            RunCommand(state, ("find " + label).c_str(),
                       QStringLiteral("find '%1' -name '%2' | wc -l > /dev/null")
                           .arg(data->HostTop(), QLatin1String(kShapePattern)),
                       data->Shape().Entries());
        });
        add("BM_ShapeSearchByText", [data, label](benchmark::State& state) {
            SArchiveFindParam param;
            param.criteria = QZ_FIND_TEXT;
            param.textExpression = QStringLiteral("needle");
            ParseSearchExpression(param.textExpression, param.parsedExpression, QZE_SEARCH_ALL_WORDS);
            RunShapeSearch(state, *data, "text " + label, param);
        });
        add("BM_ShapeGrepCount", [data, label](benchmark::State& state) {
            RunCommand(state, ("grep " + label).c_str(),
                       QStringLiteral("grep -rc needle '%1' > /dev/null").arg(data->HostTop()),
                       data->Shape().Entries());
        });
    }
}

// The ratios of every shape and size, and how the cost per entry grows from the small to the large size.
void PrintShapeRatios()
{
    const auto& shapes = Shapes();
    for (size_t i = 0; i + 1 < shapes.size(); i += 2) {
        const bench::SShape& small = shapes[i]->Shape();
        const bench::SShape& large = shapes[i + 1]->Shape();
        for (const auto& [work, reference] : {std::pair<std::string, std::string>{"name ", "find "},
                                              std::pair<std::string, std::string>{"text ", "grep "}}) {
            BenchRatios().Print(work + small.Label(), reference + small.Label(), "wall time");
            BenchRatios().Print(work + large.Label(), reference + large.Label(), "wall time");
            BenchRatios().PrintGrowth(work + small.Label(), small.Entries(), work + large.Label(), large.Entries());
            BenchRatios().PrintGrowth(reference + small.Label(), small.Entries(), reference + large.Label(),
                                      large.Entries());
        }
    }
}

}  // namespace

BENCHMARK(BM_SearchByName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchByText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchBySize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountText)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The search pumps the events of this thread, as it does under the progress window.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterShapeBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchRatios().Print("name pattern", "find -name", "wall time");
    BenchRatios().Print("text expression", "grep -c", "wall time");
    PrintShapeRatios();
    return 0;
}
