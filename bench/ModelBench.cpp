// The catalogue data source on a volume folder of 20,000 files with 300 extensions: enumerating it with small
// and large icons (flags 0x0C), making every column text of every child, and sorting the children by Name
// and by Type. As references in the same run: a bare QCollator sort of the same names, and
// QDir::entryInfoList of an equivalent host folder (one empty file per catalogued file).
#include "BenchCatalogue.h"

#include "model/CatalogDataSource.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kFiles = 20000;
constexpr int kExtensions = 300;

QString FileName(int file)
{
    // Multiplying by 7919, which shares no factor with 300, spreads the 300 extensions so that
    // every run of 300 consecutive files uses each one once. File 1 gives 7919 % 300 = 119 and so
    // "file_00001.e119". Zero-padding to five digits covers every index below 20,000.
    return QStringLiteral("file_%1.e%2").arg(file, 5, 10, QLatin1Char('0')).arg(file * 7919 % kExtensions);
}

// The catalogue (volume "Disk", folder "big"), the host folder and the data source, made once per run.
class Fixture {
public:
    // The timer and the stderr line cover only this setup, so building the catalogue is kept apart
    // from every benchmark's numbers.
    Fixture()
    {
        QElapsedTimer timer;
        timer.start();
        const QString root = m_dir.filePath(QStringLiteral("catalog"));
        const QString host = m_dir.filePath(QStringLiteral("host"));
        for (int i = 0; i < kFiles; ++i)
            m_names << FileName(i);
        bench::MakeVolumeFolder(root, host, m_names);
        m_host = host;
        // The source is opened only after MakeVolumeFolder has written the catalogue at root.
        m_source = std::make_unique<CCatalogDataSource>(m_store);
        m_source->Open(root, QString());
        m_folder = bench::VolumeFolder();
        std::fprintf(stderr, "catalogue and host folder made in %.1f s (%d files)\n", timer.elapsed() / 1000.0, kFiles);
    }

    CCatalogDataSource& Source() { return *m_source; }
    const CCatalogItemIDList& Folder() const { return m_folder; }
    const QStringList& Names() const { return m_names; }
    const QString& Host() const { return m_host; }

    // Any failed enumeration aborts the process. The icons gathered into the local list are
    // dropped on return, and the children are taken with DetachChildren.
    CCatalogItemList Children(uint32_t flags)
    {
        CIconList icons;
        if (m_source->EnumChildren(m_folder, flags, &icons, nullptr) != QZ_S_OK)
            std::abort();
        CCatalogItemList children;
        m_source->DetachChildren(&children);
        return children;
    }

private:
    QTemporaryDir m_dir;
    // m_store is declared after m_dir so that the temporary directory exists before the settings
    // path is built from it.
    QSettings m_store{m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<CCatalogDataSource> m_source;
    CCatalogItemIDList m_folder;
    QStringList m_names;
    QString m_host;
};

Fixture& Data()
{
    // The fixture is built on the first call and shared by every benchmark. The callback in main
    // calls Data() only to build it.
    static Fixture fixture;
    return fixture;
}

void Rate(benchmark::State& state)
{
    // kIsIterationInvariantRate multiplies kFiles by the iteration count and divides by the
    // elapsed time, which gives files per second.
    state.counters["items/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EnumerateWithIcons(benchmark::State& state)
{
    for (auto _ : state) {
        // Enumerating inside the loop times a fresh enumeration and detach on each iteration.
        const CCatalogItemList children = Data().Children(0x0C);
        benchmark::DoNotOptimize(children.size());
    }
    Rate(state);
}

void BM_AllColumnTexts(benchmark::State& state)
{
    // The children are enumerated once, outside the loop, so only the column-text calls are timed.
    const CCatalogItemList children = Data().Children(0);
    const QList<uint16_t> columns = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (auto _ : state) {
        QStringList texts;
        for (const CCatalogItemIDList& child : children)
            Data().Source().GetColumnTexts(child, 0, columns, texts, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(texts.size());
    }
    Rate(state);
}

void SortBy(benchmark::State& state, uint32_t column)
{
    const CCatalogItemList children = Data().Children(0);
    std::unique_ptr<CColumnSet> set = MakeDefaultColumnSet(3);
    set->SetSort(column, QZ_SORT_ASCENDING);
    for (auto _ : state) {
        // Each iteration sorts a fresh copy in enumeration order. Without the copy, later
        // iterations would sort an already sorted list.
        CCatalogItemList items = children;
        std::sort(items.begin(), items.end(), [&](const CCatalogItemIDList& a, const CCatalogItemIDList& b) {
            // The three-way callback result is turned into the strict less-than that std::sort
            // needs.
            return CCatalogDataSource::CompareItemsCallback(a, b, set.get()) < 0;
        });
        benchmark::DoNotOptimize(items.data());
    }
    Rate(state);
}

void BM_SortByName(benchmark::State& state)
{
    SortBy(state, QZ_COLUMN_NAME);
}

void BM_SortByType(benchmark::State& state)
{
    SortBy(state, QZ_COLUMN_TYPE);
}

void BM_CollatorSortOfNames(benchmark::State& state)
{
    // The case-insensitive collator in the current locale sorts the bare names, as a reference for
    // the Name sort.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        QStringList names = Data().Names();
        std::sort(names.begin(), names.end(),
                  [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        benchmark::DoNotOptimize(names.data());
    }
    Rate(state);
}

void BM_HostEntryInfoList(benchmark::State& state)
{
    for (auto _ : state) {
        const QFileInfoList entries =
            QDir(Data().Host()).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        benchmark::DoNotOptimize(entries.size());
    }
    Rate(state);
}

}  // namespace

BENCHMARK(BM_EnumerateWithIcons)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllColumnTexts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortByType)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollatorSortOfNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostEntryInfoList)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::RunOffscreenBenchmarks(argc, argv, [] { Data(); });
}
