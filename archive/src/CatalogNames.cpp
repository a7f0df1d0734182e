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
    QStringList names;
    if (!ListHostDirectory(directory, &names))
        return {};
    const QString folded = FoldCase(name);
    QString match;
    for (const QString& candidate : names) {
        if (FoldCase(candidate) != folded || !StatHostEntry(directory + candidate, &entry) || !wanted(candidate, entry))
            continue;
        if (!match.isEmpty())
            return {};
        match = candidate;
    }
    return match;
}

}  // namespace qzarchive
