// The scanner's start with a rules file written before the version mark: the rules read, converted and written
// back, for 12,000 and 60,000 rules (or the counts given as arguments). The reference beside it is the settings
// document alone loading and saving the same file. A linear conversion keeps the time per rule and the ratio
// the same at every count.
#include "BenchRatio.h"

#include "qzcatalog/KelParser.h"
#include "qzcatalog/SettingsFileKeys.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kRuns = 3;

// The rules as an earlier program kept them: no version mark, each rule with the keys it sets.
QByteArray OlderRulesFile(int rules)
{
    QString text = QStringLiteral("<profiles>\r\n");
    for (int index = 0; index < rules; ++index)
        text += QStringLiteral("<profile><name>Rule %1</name><general><zero_files>false</zero_files>"
                               "<hidden_files>true</hidden_files></general></profile>\r\n")
                    .arg(index);
    text += QStringLiteral("</profiles>\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

double Seconds(const std::function<void()>& work)
{
    const double start = WallSeconds();
    work();
    return WallSeconds() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // The conversion is remembered in the registry: a registry of this run, not the user's.
    setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))).constData(), 1);
    QCoreApplication app(argc, argv);
    const QString data = dir.filePath(QStringLiteral("Data/"));
    QDir().mkpath(data);
    QDir().mkpath(dir.filePath(QStringLiteral("PlugIns")));
    const QString path = data + QStringLiteral("qzRules.xml");

    QList<int> counts;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        counts << argument.toInt();
    if (counts.isEmpty())
        counts = {12'000, 60'000};

    CKelParser scanner;
    scanner.SetDataFilePath(data);
    scanner.SetTmpFilePath(dir.path());
    scanner.SetPlugInPath(dir.filePath(QStringLiteral("PlugIns")));
    for (int count : counts) {
        const QByteArray older = OlderRulesFile(count);
        const std::string work = "start converting " + std::to_string(count) + " rules";
        const std::string reference = "load and save of the same file";
        qint64 written = 0;
        CBenchRatios ratios;
        for (int run = 0; run < kRuns; ++run) {
            WriteBytes(path, older);
            QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")).remove(kQzRulesConvertedKey);
            ratios.Add(work, Seconds([&] { scanner.ReloadPlugInParsers(); }));
            if (scanner.GetSharedParser()->rules.size() != size_t(count) + 5)
                std::abort();
            written = QFileInfo(path).size();
            WriteBytes(path, older);
            ratios.Add(reference, Seconds([&] {
                           CXmlSettingsDocument document;
                           if (!document.Load(path) || !document.Save(path))
                               std::abort();
                       }));
        }
        std::printf("%d rules: file %.1f MB, converted %.1f MB\n", count, older.size() / 1048576.0,
                    written / 1048576.0);
        ratios.Print(work, reference, "wall clock");
    }
    return 0;
}
