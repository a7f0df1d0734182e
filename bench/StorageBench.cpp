// Writes a catalogue-sized storage file (100,000 items in 1,000 folders, 10,000 compressed 4 KB text bodies),
// then enumerates and reads everything back; the same rows go into an SQLite file in one transaction and are
// read back, as the reference. Reports items per second and the bytes on disk of both, and at the end the
// medians of their processor times and the ratio. The storage gathers its writes, as a volume being scanned
// does.
#include "BenchRatio.h"
#include "qzstorage/DataStorage.h"

#include "qzshared/QzStatus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kFolders = 1000;
constexpr int kItemsPerFolder = 100;
constexpr int kBodyEvery = 10;  // 10,000 bodies
constexpr int kBodySize = 4096;
constexpr int kNameDataSize = 20;

// The text is built from the ten words and cut with left() to exactly kBodySize bytes, because the
// last word appended can run past it; the read-back check expects 4,096 bytes per body.
QByteArray BodyText(int item)
{
    static const char* words[] = {"volume", "catalogue", "folder", "picture", "music", "archive",
                                  "document", "thumbnail", "scanned", "media"};
    QByteArray text;
    for (int i = item; text.size() < kBodySize; i = i * 7 + 3)
        text.append(words[i % 10]).append(' ');
    return text.left(kBodySize);
}

QByteArray NameData(int item)
{
    QByteArray data(kNameDataSize, '\0');
    // The 16 hex digits and snprintf's terminating zero fill 17 of the 20 bytes, and the rest stay
    // zero from the constructor; for item 1 the data starts "000000010000001f".
    std::snprintf(data.data(), kNameDataSize, "%08x%08x", item, item * 31);
    return data;
}

// The item number is zero-padded to six digits and counts across all folders, so every name is
// unique: item 7 gives "file000007.txt".
QString ItemName(int item)
{
    return QStringLiteral("file%1.txt").arg(item, 6, 10, QLatin1Char('0'));
}

// SkipWithError marks the run as failed, and each caller returns right after, so that iteration
// records no ratio and no counters.
void Fail(benchmark::State& state, const char* what)
{
    state.SkipWithError(what);
}

void BM_StorageFile(benchmark::State& state)
{
    for (auto _ : state) {
        // The processor time covers the write pass and the read pass together, which is why
        // items_per_second counts each item twice.
        const double start = ProcessSeconds();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.qzs"));
        CDataStorage storage;
        // Writes are gathered only after the file is created and opened; a failure at any of the
        // three steps ends the run.
        if (storage.CreateStorage(path, 3) != QZ_S_OK || storage.OpenStorage(path) != QZ_S_OK
            || storage.GatherWrites(true) != QZ_S_OK)
            return Fail(state, "cannot create the storage file");
        uint32_t root = 0;
        storage.GetRootFolderHandle(&root);
        // The same stamp serves as both created and modified, as the SQLite rows bind the same
        // value twice.
        const FILETIME time = 0x01D9000000000000ull;
        int item = 0;
        for (int f = 0; f < kFolders; ++f) {
            uint32_t folder = QZ_NO_HANDLE;
            if (storage.CreateFolder(root, QStringLiteral("folder%1").arg(f), QString(), &folder) != QZ_S_OK)
                return Fail(state, "cannot create a folder");
            // item advances with i, so across all folders it runs from 0 to 99,999, and every
            // tenth item gets a body.
            for (int i = 0; i < kItemsPerFolder; ++i, ++item) {
                const QByteArray data = NameData(item);
                const bool withBody = item % kBodyEvery == 0;
                uint32_t body = QZ_NO_HANDLE;
                // A body handle is requested only for items that get a body; the others pass
                // nullptr.
                if (storage.CreateFileW(folder, ItemName(item), QString(), withBody ? &body : nullptr, kNameDataSize,
                                        data.constData(), &time, &time, 0x18)
                    != QZ_S_OK)
                    return Fail(state, "cannot create an item");
                if (withBody) {
                    const QByteArray text = BodyText(item);
                    storage.WriteBlock(body, text.constData(), uint32_t(text.size()));
                    storage.CloseFile(body);
                }
            }
            storage.CloseFolder(folder);
        }
        // The storage is closed and opened again before reading, so the read half starts from a
        // fresh open of the file.
        storage.CloseStorage();

        // Enumerate everything and read every body back.
        if (storage.OpenStorage(path) != QZ_S_OK)
            return Fail(state, "cannot open the storage file");
        storage.GetRootFolderHandle(&root);
        int64_t items = 0, bytes = 0;
        QString name, folderName;
        uint32_t folderCookie = QZ_INVALID_COOKIE;
        // Each FindNext continues from folderCookie, and the walk ends at the first status other
        // than QZ_S_OK.
        for (int32_t fs = storage.FindFirst(root, folderName, &folderCookie, 0x12); fs == QZ_S_OK;
             fs = storage.FindNext(root, folderName, &folderCookie, 0x12)) {
            uint32_t folder = QZ_NO_HANDLE;
            storage.OpenFolder(root, folderName, &folder);
            uint32_t cookie = QZ_INVALID_COOKIE;
            for (int32_t s = storage.FindFirst(folder, name, &cookie, 0x11); s == QZ_S_OK;
                 s = storage.FindNext(folder, name, &cookie, 0x11)) {
                ++items;
                char data[kNameDataSize];
                // length starts at the buffer's capacity of kNameDataSize bytes.
                uint32_t length = kNameDataSize;
                FILETIME created = 0;
                storage.GetFolderItemInfo(&cookie, nullptr, nullptr, &created, nullptr, nullptr, nullptr, nullptr,
                                          &length, data);
                int hasBody = 0;
                storage.FileHasBody(&cookie, &hasBody);
                if (!hasBody)
                    continue;
                uint32_t body = QZ_NO_HANDLE;
                storage.OpenFile(&cookie, &body);
                char buffer[kBodySize];
                uint32_t read = 0;
                // Every successful block adds its byte count; the call that ends the loop may
                // still leave a count in read, and that count is added after the loop.
                while (storage.ReadBlock(body, buffer, sizeof buffer, &read) == QZ_S_OK)
                    bytes += read;
                bytes += read;
                storage.CloseFile(body);
            }
            storage.CloseFolder(folder);
        }
        storage.CloseStorage();
        // The expected totals are 100,000 items and 10,000 bodies of 4,096 bytes, which is
        // 40,960,000 bytes.
        if (items != kFolders * kItemsPerFolder || bytes != int64_t(kFolders * kItemsPerFolder / kBodyEvery) * kBodySize)
            return Fail(state, "read back less than was written");
        BenchRatios().Add("storage file", ProcessSeconds() - start);
        // With kIsIterationInvariantRate, the 200,000 operations (each item written and read once)
        // are reported per second of the run.
        state.counters["items_per_second"] =
            benchmark::Counter(double(2 * items), benchmark::Counter::kIsIterationInvariantRate);
        // The file is measured while dir still exists, after it was closed.
        state.counters["bytes_on_disk"] = double(QFileInfo(path).size());
    }
}

void BM_SqliteReference(benchmark::State& state)
{
    for (auto _ : state) {
        const double start = ProcessSeconds();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
        {
            // A named connection is used inside its own block, so db and every query are destroyed
            // before removeDatabase closes the connection at the end of the iteration.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
            db.setDatabaseName(path);
            if (!db.open())
                return Fail(state, "cannot open the SQLite file");
            QSqlQuery query(db);
            query.exec(QStringLiteral("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT)"));
            query.exec(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, folder INTEGER, name TEXT, "
                                      "alias TEXT, created INTEGER, modified INTEGER, flags INTEGER, "
                                      "namedata BLOB, body BLOB)"));
            // All 100,000 inserts go into one transaction, committed after the last folder.
            db.transaction();
            QSqlQuery folderInsert(db), itemInsert(db);
            folderInsert.prepare(QStringLiteral("INSERT INTO folders (id, name) VALUES (?, ?)"));
            itemInsert.prepare(QStringLiteral("INSERT INTO items (folder, name, alias, created, modified, flags, "
                                              "namedata, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            int item = 0;
            for (int f = 0; f < kFolders; ++f) {
                // Values are bound by position, so their order must match the placeholders of the
                // prepared statement.
                folderInsert.addBindValue(f);
                folderInsert.addBindValue(QStringLiteral("folder%1").arg(f));
                folderInsert.exec();
                for (int i = 0; i < kItemsPerFolder; ++i, ++item) {
                    itemInsert.addBindValue(f);
                    itemInsert.addBindValue(ItemName(item));
                    itemInsert.addBindValue(QString());
                    itemInsert.addBindValue(qint64(0x01D9000000000000ll));
                    itemInsert.addBindValue(qint64(0x01D9000000000000ll));
                    itemInsert.addBindValue(0x18);
                    itemInsert.addBindValue(NameData(item));
                    // Rows without a body get a null value, which reads back as an empty array, so
                    // bytes adds up only the bodies; only the row count is checked.
                    itemInsert.addBindValue(item % kBodyEvery == 0 ? QVariant(BodyText(item)) : QVariant());
                    if (!itemInsert.exec())
                        return Fail(state, "cannot insert a row");
                }
            }
            db.commit();

            int64_t items = 0, bytes = 0;
            QSqlQuery read(db);
            read.setForwardOnly(true);
            read.exec(QStringLiteral("SELECT f.name, i.name, i.created, i.namedata, i.body FROM folders f "
                                     "JOIN items i ON i.folder = f.id ORDER BY f.id, i.id"));
            while (read.next()) {
                ++items;
                bytes += read.value(4).toByteArray().size();
            }
            db.close();
            if (items != kFolders * kItemsPerFolder)
                return Fail(state, "read back less than was written");
            BenchRatios().Add("SQLite", ProcessSeconds() - start);
            state.counters["items_per_second"] =
                benchmark::Counter(double(2 * items), benchmark::Counter::kIsIterationInvariantRate);
            state.counters["bytes_on_disk"] = double(QFileInfo(path).size());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }
}

}  // namespace

// Each benchmark runs its loop body exactly once.
BENCHMARK(BM_StorageFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteReference)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // This runs after both benchmarks, so both labels have their processor times recorded before
    // the ratio is printed.
    BenchRatios().Print("storage file", "SQLite", "processor time");
    return 0;
}
