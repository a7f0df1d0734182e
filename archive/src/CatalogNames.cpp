#include "CatalogNames.h"

#include "qzshared/CaseFold.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace qzarchive {

namespace {

constexpr int kTemporaryDigits = 16;

bool IsLowerHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

}  // namespace

QString NewTemporaryFileName(const QString& name)
{
    const quint64 digits = QRandomGenerator::system()->generate64();
    return name + u'.' + QStringLiteral("%1").arg(digits, kTemporaryDigits, 16, QLatin1Char('0'))
        + QLatin1String(".tmp");
}

bool IsTemporaryFileName(const QString& fileName, const QString& name)
{
    const QLatin1String suffix(".tmp");
    if (!fileName.startsWith(name) || !fileName.endsWith(suffix))
        return false;
    const QStringView middle = QStringView(fileName).sliced(name.size()).chopped(suffix.size());
    if (middle.isEmpty())
        return true;
    return middle.size() == 1 + kTemporaryDigits && middle.front() == u'.'
        && std::all_of(middle.begin() + 1, middle.end(), IsLowerHexDigit);
}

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
