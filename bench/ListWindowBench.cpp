// A list window opened on a volume folder of 100,000 files: the window made and shown, its content set (the
// enumeration with small and large icons from the scanner's extension icons, every column text, the sort) and
// its first paint. Ten of the 300 extensions have icons of the scanner's own; the others get the desktop's.
// The reference in the same run is "ls -l" of an equivalent host folder (one empty file per catalogued file);
// the list window's row reports its ratio to it ("x ls -l", the reference's median of three runs) and the
// process's peak resident set.
//
// Then each shape of medium (folders side by side, one folder, a chain of nested folders, a two-level tree) at a
// small and a large size: a list window opened on the folder that holds the shape's many entries (the deepest one
// of a chain), and the catalogue tree made and that folder's node expanded, each against "ls -l" of the
// equivalent host folder; the ratios and the growth of the cost per entry listed are printed at the end.
#include "BenchCatalogue.h"
#include "BenchRatio.h"
#include "BenchShapes.h"

#include "app/KelParserFacade.h"
#include "app/ViewEventBus.h"
#include "model/CatalogDataSource.h"
#include "panes/CatalogTree.h"
#include "views/MultiView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kFiles = 100000;
constexpr int kExtensions = 300;
constexpr std::array<const char*, 10> kScannerExtensions = {"txt", "jpg", "png", "doc", "zip",
                                                           "mp3", "pdf", "htm", "xls", "exe"};

QString FileName(int file)
{
    const int kind = file * 7919 % kExtensions;
    const QString extension = size_t(kind) < kScannerExtensions.size() ? QLatin1String(kScannerExtensions[size_t(kind)])
                                                                       : QStringLiteral("e%1").arg(kind);
    return QStringLiteral("file_%1.%2").arg(file, 6, 10, QLatin1Char('0')).arg(extension);
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double LsSeconds(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
    ls.waitForFinished(-1);
    return Seconds(timer);
}

// The median of three runs of ls -l over the folder.
double MedianLsSeconds(const QString& folder)
{
    std::array<double, 3> ls{};
    for (double& run : ls)
        run = LsSeconds(folder);
    std::sort(ls.begin(), ls.end());
    return ls[1];
}

// A data source over the catalogue at root, with a scanner (for extension icons) whose folders lie in dir.
std::unique_ptr<CCatalogDataSource> OpenSource(const QTemporaryDir& dir, QSettings& store, CKelParserFacade& scanner,
                                               const QString& root)
{
    for (const char* folder : {"Data", "Tmp", "PlugIns"})
        QDir().mkpath(dir.filePath(QLatin1String(folder)));
    scanner.SetDataFilePath(dir.filePath(QStringLiteral("Data/")));
    scanner.SetTmpFilePath(dir.filePath(QStringLiteral("Tmp/")));
    scanner.SetPlugInPath(dir.filePath(QStringLiteral("PlugIns/")));
    scanner.ReloadPlugInParsers();
    auto source = std::make_unique<CCatalogDataSource>(store, &scanner);
    source->Open(root, QString());
    source->SetIconStyle(2, 96);
    return source;
}

// The catalogue, the host folder, the scanner that gives extension icons and the data source, made once.
class Fixture {
public:
    Fixture()
    {
        QElapsedTimer timer;
        timer.start();
        QStringList names;
        for (int i = 0; i < kFiles; ++i)
            names << FileName(i);
        const QString root = m_dir.filePath(QStringLiteral("catalog"));
        m_host = m_dir.filePath(QStringLiteral("host"));
        bench::MakeVolumeFolder(root, m_host, names);
        m_source = OpenSource(m_dir, m_store, m_scanner, root);
        m_lsSeconds = MedianLsSeconds(m_host);
        std::fprintf(stderr, "catalogue and host folder made in %.1f s (%d files); ls -l %.3f s\n",
                     timer.elapsed() / 1000.0, kFiles, m_lsSeconds);
    }

    CCatalogDataSource& Source() { return *m_source; }
    CViewEventBus& Bus() { return m_bus; }
    const QString& Host() const { return m_host; }
    double LsReference() const { return m_lsSeconds; }

private:
    QTemporaryDir m_dir;
    QSettings m_store{m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    CKelParserFacade m_scanner;
    std::unique_ptr<CCatalogDataSource> m_source;
    CViewEventBus m_bus;
    QString m_host;
    double m_lsSeconds = 0;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, double seconds)
{
    state.counters["items/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x ls -l"] = seconds / double(state.iterations()) / Data().LsReference();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak RSS MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_OpenListWindow(benchmark::State& state)
{
    const CCatalogItemIDList folder = bench::VolumeFolder();
    Fixture& data = Data();
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CMultiView view(&data.Bus(), nullptr, nullptr);
        view.resize(800, 500);
        view.show();
        if (view.SetContent(QZ_CONTENT_CATALOGUE, &folder, &data.Source()) != QZ_S_OK)
            state.SkipWithError("the folder did not open");
        QApplication::processEvents();
        seconds += Seconds(timer);
    }
    Report(state, seconds);
}

void BM_LsLongOfHostFolder(benchmark::State& state)
{
    const QString host = Data().Host();
    double seconds = 0;
    for (auto _ : state)
        seconds += LsSeconds(host);
    Report(state, seconds);
}

// One shape at one size: its catalogue, host tree and data source, made when a benchmark first needs them.
class ShapeData {
public:
    explicit ShapeData(const bench::SShape& shape) : m_shape(shape) {}

    const bench::SShape& Shape() const { return m_shape; }
    // The entries of the opened folder.
    int Listed() const
    {
        switch (m_shape.layout) {
        case bench::Layout::OneFolder:
            return m_shape.filesPerFolder;
        case bench::Layout::SideBySide:
            return m_shape.folders;
        case bench::Layout::Chain:
            return m_shape.filesPerFolder;
        case bench::Layout::Tree:
            return m_shape.inner;
        }
        return 0;
    }
    CCatalogDataSource& Source()
    {
        Make();
        return *m_source;
    }
    // The folder with the shape's many entries, and its host equivalent.
    CCatalogItemIDList Folder() const
    {
        CCatalogItemIDList folder;
        folder.AppendRoot();
        folder.AppendVolume(8, QStringLiteral("Disk"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr,
                            false, 0);
        for (const QString& level : Levels())
            folder.AppendVolumeFolder(level, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
        return folder;
    }
    QString HostFolder()
    {
        Make();
        return m_folder + QStringLiteral("/host/") + Levels().join(u'/');
    }
    double LsReference()
    {
        Make();
        return m_lsSeconds;
    }
    CViewEventBus& Bus() { return m_bus; }

private:
    QStringList Levels() const
    {
        QStringList levels{QStringLiteral("top")};
        if (m_shape.layout == bench::Layout::Chain)
            for (int level = 0; level < m_shape.folders; ++level)
                levels.append(QStringLiteral("l"));
        if (m_shape.layout == bench::Layout::Tree)
            levels.append(QStringLiteral("a_0000"));
        return levels;
    }

    void Make()
    {
        if (m_source)
            return;
        QElapsedTimer timer;
        timer.start();
        m_folder = bench::ShapeFolder(m_dir.path(), m_shape);
        bench::EnsureShape(m_folder, m_shape);
        m_source = OpenSource(m_dir, m_store, m_scanner, m_folder + QStringLiteral("/catalog"));
        m_lsSeconds = MedianLsSeconds(HostFolder());
        std::fprintf(stderr, "%s: volume and host tree made in %.1f s; ls -l %.4f s\n", m_shape.Label().c_str(),
                     timer.elapsed() / 1000.0, m_lsSeconds);
    }

    bench::SShape m_shape;
    QTemporaryDir m_dir;
    QString m_folder;
    QSettings m_store{m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    CKelParserFacade m_scanner;
    std::unique_ptr<CCatalogDataSource> m_source;
    CViewEventBus m_bus;
    double m_lsSeconds = 0;
};

// Each shape at a small and a large size, in that order.
std::vector<std::unique_ptr<ShapeData>>& Shapes()
{
    static std::vector<std::unique_ptr<ShapeData>> shapes = [] {
        std::vector<std::unique_ptr<ShapeData>> made;
        for (const bench::SShape& shape : bench::ShapesAtTwoSizes(1))
            made.push_back(std::make_unique<ShapeData>(shape));
        return made;
    }();
    return shapes;
}

// Times each run of show (which makes, fills and shows a widget and lets it paint; the widget is destroyed after
// the clock stops) against ls -l of the shape's host folder.
void TimeAgainstLs(benchmark::State& state, ShapeData& data, const std::string& name,
                   const std::function<std::unique_ptr<QWidget>()>& show)
{
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<QWidget> shown = show();
        seconds += Seconds(timer);
        BenchRatios().Add(name, Seconds(timer));
    }
    state.counters["x ls -l"] = seconds / double(state.iterations()) / data.LsReference();
}

void OpenShapeListWindow(benchmark::State& state, ShapeData& data, const std::string& name)
{
    const CCatalogItemIDList folder = data.Folder();
    CCatalogDataSource& source = data.Source();
    TimeAgainstLs(state, data, name, [&]() -> std::unique_ptr<QWidget> {
        auto view = std::make_unique<CMultiView>(&data.Bus(), nullptr, nullptr);
        view->resize(800, 500);
        view->show();
        if (view->SetContent(QZ_CONTENT_CATALOGUE, &folder, &source) != QZ_S_OK)
            state.SkipWithError("the folder did not open");
        QApplication::processEvents();
        return view;
    });
}

void ExpandShapeTree(benchmark::State& state, ShapeData& data, const std::string& name)
{
    const CCatalogItemIDList folder = data.Folder();
    CCatalogDataSource& source = data.Source();
    const bool listsFolders =
        data.Shape().layout == bench::Layout::SideBySide || data.Shape().layout == bench::Layout::Tree;
    TimeAgainstLs(state, data, name, [&]() -> std::unique_ptr<QWidget> {
        auto tree = std::make_unique<CCatalogTreeCtrl>(STreeServices{&source, nullptr, nullptr, nullptr, nullptr});
        tree->resize(300, 500);
        tree->show();
        QTreeWidgetItem* node = tree->FindNode(folder);
        if (!node)
            state.SkipWithError("the folder's node was not found");
        else
            node->setExpanded(true);
        QApplication::processEvents();
        if (node && node->childCount() != (listsFolders ? data.Listed() : 0))
            state.SkipWithError("the node lists another number of folders");
        return tree;
    });
}

void RegisterShapeBenchmarks()
{
    for (const std::unique_ptr<ShapeData>& owned : Shapes()) {
        ShapeData* data = owned.get();
        const std::string label = data->Shape().Label();
        benchmark::RegisterBenchmark(("BM_ShapeListWindow/" + label).c_str(),
                                     [data, label](benchmark::State& state) {
                                         OpenShapeListWindow(state, *data, "list window " + label);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_ShapeTreeExpand/" + label).c_str(),
                                     [data, label](benchmark::State& state) {
                                         ExpandShapeTree(state, *data, "tree " + label);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_ShapeLsLong/" + label).c_str(), [data, label](benchmark::State& state) {
            const QString host = data->HostFolder();
            for (auto _ : state)
                BenchRatios().Add("ls -l " + label, LsSeconds(host));
        })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
}

// The ratios of every shape and size, and how the cost per listed entry grows from the small to the large size.
void PrintShapeRatios()
{
    const auto& shapes = Shapes();
    for (size_t i = 0; i + 1 < shapes.size(); i += 2) {
        const std::string small = shapes[i]->Shape().Label();
        const std::string large = shapes[i + 1]->Shape().Label();
        for (const std::string work : {"list window ", "tree "}) {
            BenchRatios().Print(work + small, "ls -l " + small, "wall time");
            BenchRatios().Print(work + large, "ls -l " + large, "wall time");
            BenchRatios().PrintGrowth(work + small, shapes[i]->Listed(), work + large, shapes[i + 1]->Listed());
        }
        BenchRatios().PrintGrowth("ls -l " + small, shapes[i]->Listed(), "ls -l " + large, shapes[i + 1]->Listed());
    }
}

}  // namespace

BENCHMARK(BM_OpenListWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LsLongOfHostFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    const int result = bench::RunOffscreenBenchmarks(argc, argv, [] { RegisterShapeBenchmarks(); });
    PrintShapeRatios();
    return result;
}
