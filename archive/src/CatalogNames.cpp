#include "CatalogNames.h"

#include "qzshared/CaseFold.h"

#include <QStringList>

namespace qzarchive {

bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

bool NameClashes(const QString& directory, const QString& name, const QString& skip)
{
    QStringList names;
    ListHostDirectory(directory, &names);
    const QString folded = FoldCase(name);
    for (const QString& existing : names) {
        if (existing != skip && FoldCase(existing) == folded)
            return true;
    }
    return false;
}

QString MatchEntry(const QString& directory, const QString& name, EntryFilter wanted)
{
    HostEntry entry;
    if (StatHostEntry(directory + name, &entry) && wanted(name, entry))
        return name;
    const QStringList matches = MatchingEntries(directory, name, wanted);
    return matches.size() == 1 ? matches.first() : QString();
}

QStringList MatchingEntries(const QString& directory, const QString& name, EntryFilter wanted)
{
    QStringList names;
    ListHostDirectory(directory, &names);
    const QString folded = FoldCase(name);
    QStringList matches;
    HostEntry entry;
    for (const QString& candidate : names) {
        if (FoldCase(candidate) == folded && StatHostEntry(directory + candidate, &entry) && wanted(candidate, entry))
            matches.append(candidate);
    }
    return matches;
}

QString OtherCaseFile(const QString& directory, const QString& fileName)
{
    const QString match = MatchEntry(directory, fileName, [](const QString&, const HostEntry& entry) {
        return entry.isRegularFile;
    });
    return match == fileName ? QString() : match;
}

}  // namespace qzarchive
