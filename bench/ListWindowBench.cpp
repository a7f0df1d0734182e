// A list window opened on a volume folder of 100,000 files: the window made and shown, its content set (the
// enumeration with small and large icons from the scanner's extension icons, every column text, the sort) and
// its first paint. Ten of the 300 extensions have icons of the scanner's own; the others get the desktop's.
// The reference in the same run is "ls -l" of an equivalent host folder (one empty file per catalogued file);
// the list window's row reports its ratio to it ("x ls -l", the reference's median of three runs) and the
// process's peak resident set.
#include "BenchCatalogue.h"

#include "app/KelParserFacade.h"
#include "app/ViewEventBus.h"
#include "model/CatalogDataSource.h"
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
        for (const char* folder : {"Data", "Tmp", "PlugIns"})
            QDir().mkpath(m_dir.filePath(QLatin1String(folder)));
        m_scanner.SetDataFilePath(m_dir.filePath(QStringLiteral("Data/")));
        m_scanner.SetTmpFilePath(m_dir.filePath(QStringLiteral("Tmp/")));
        m_scanner.SetPlugInPath(m_dir.filePath(QStringLiteral("PlugIns/")));
        m_scanner.ReloadPlugInParsers();
        m_source = std::make_unique<CCatalogDataSource>(m_store, &m_scanner);
        m_source->Open(root, QString());
        m_source->SetIconStyle(2, 96);
        std::array<double, 3> ls{};
        for (double& run : ls)
            run = LsSeconds(m_host);
        std::sort(ls.begin(), ls.end());
        m_lsSeconds = ls[1];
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
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CMultiView view(&Data().Bus(), nullptr, nullptr);
        view.resize(800, 500);
        view.show();
        if (view.SetContent(QZ_CONTENT_CATALOGUE, &folder, &Data().Source()) != QZ_S_OK)
            state.SkipWithError("the folder did not open");
        QApplication::processEvents();
        seconds += Seconds(timer);
    }
    Report(state, seconds);
}

void BM_LsLongOfHostFolder(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state)
        seconds += LsSeconds(Data().Host());
    Report(state, seconds);
}

}  // namespace

BENCHMARK(BM_OpenListWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LsLongOfHostFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    return bench::RunOffscreenBenchmarks(argc, argv, [] { Data(); });
}
