/*
 * Sets up a scanner whose data, temporary and plug-in folders lie in a QTemporaryDir, and reads
 * the parser registry back for tests. The constructor creates the folders and hands their paths to
 * the scanner before Reload, since reloading reads the data folder. ParserIndex, Extension and
 * ListNames all read State(), so they reflect the last reload. WriteUtf16File writes settings text
 * as UTF-16LE behind a byte-order mark.
 */
#include "ScannerSandbox.h"

#include "qzcatalog/SettingsFileKeys.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

QString SubFolder(const QTemporaryDir& root, const char* name)
{
    // The trailing '/' lets callers join a file name by plain concatenation, as SaveDataFile and
    // WriteDataFile do.
    return root.filePath(QLatin1String(name)) + QLatin1Char('/');
}

}  // namespace

bool WriteUtf16File(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar unit : text) {
        // Each UTF-16 code unit goes out low byte first, so characters outside the basic plane go
        // out as their surrogate pair.
        bytes.append(char(unit.unicode() & 0xFF));
        bytes.append(char(unit.unicode() >> 8));
    }
    // Success only when every byte was written.
    return file.write(bytes) == bytes.size();
}

ScannerSandbox::ScannerSandbox(bool reload)
{
    // A fresh installation: no rules were converted before.
    QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")).remove(kQzRulesConvertedKey);
    for (const char* name : {"Data", "Tmp", "PlugIns"})
        QDir(m_root.path()).mkpath(QLatin1String(name));
    m_scanner.SetDataFilePath(DataFolder());
    m_scanner.SetTmpFilePath(TmpFolder());
    m_scanner.SetPlugInPath(PlugInFolder());
    if (reload)
        Reload();
}

QString ScannerSandbox::DataFolder() const
{
    return SubFolder(m_root, "Data");
}

QString ScannerSandbox::TmpFolder() const
{
    return SubFolder(m_root, "Tmp");
}

QString ScannerSandbox::PlugInFolder() const
{
    return SubFolder(m_root, "PlugIns");
}

bool ScannerSandbox::SaveDataFile(const QString& name, const CXmlSettingsDocument& document) const
{
    return document.Save(DataFolder() + name);
}

bool ScannerSandbox::WriteDataFile(const QString& name, const QString& text) const
{
    return WriteUtf16File(DataFolder() + name, text);
}

int ScannerSandbox::ParserIndex(const QString& name)
{
    const auto& parsers = State().parsers;
    for (size_t index = 0; index < parsers.size(); ++index)
        if (parsers[index]->name && QStringView(parsers[index]->name) == name)
            return int(index);
    return -1;
}

QZ_EXTENSION* ScannerSandbox::Extension(const QString& extension)
{
    for (const QzExtensionPtr& record : State().extensions)
        if (record->extension.compare(extension, Qt::CaseInsensitive) == 0)
            return record.get();
    return nullptr;
}

QStringList ScannerSandbox::ListNames(const QString& extension, QZE_CategoryList list)
{
    QStringList names;
    const QZ_EXTENSION* record = Extension(extension);
    if (!record)
        return names;
    const auto& parsers = State().parsers;
    for (uint32_t entry : record->List(list)) {
        const uint32_t index = QzEntryParser(entry);
        // An index past the parser table, or a parser without a name, shows as '#' and the index,
        // e.g. "#7".
        QString name = index < parsers.size() && parsers[index]->name ? QString::fromUtf16(parsers[index]->name)
                                                                       : QStringLiteral("#%1").arg(index);
        // A switched-off entry still appears, so both list order and count match the record.
        if (!QzEntryInUse(entry))
            name += QStringLiteral(" (off)");
        names.append(name);
    }
    return names;
}
