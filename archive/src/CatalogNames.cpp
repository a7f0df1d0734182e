/*
 * Decides which names may reach the file system, finds the directory entry a catalogue name means,
 * and builds and recognises the names of temporary volume files and their indexes. Matching first
 * tries the exact name with StatHostEntry. Only then does it list the directory and compare
 * FoldCase forms, so an entry that differs only in case is used only when it is the single one. A
 * temporary name splits into the volume name, a middle of "." and 16 lowercase hex digits, and an
 * ending; SplitName and IsDrawnDigits check these together.
 */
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
    // Only lowercase letters count, matching the lowercase digits that QString::arg writes in base
    // 16.
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// True when fileName is name, then anything (put into middle), then suffix.
bool SplitName(const QString& fileName, const QString& name, QLatin1String suffix, QStringView* middle)
{
    // The size test keeps name and suffix from overlapping. For name "Vol.tm" and suffix ".tmp",
    // "Vol.tmp" passes both startsWith and endsWith, but 7 < 6 + 4 rejects it; "Vol" with ".tmp"
    // gives an empty middle.
    if (fileName.size() < name.size() + suffix.size() || !fileName.startsWith(name) || !fileName.endsWith(suffix))
        return false;
    *middle = QStringView(fileName).sliced(name.size()).chopped(suffix.size());
    return true;
}

// True for "." and the digits of a drawn temporary name.
bool IsDrawnDigits(QStringView middle)
{
    // That is 17 characters: the dot, then exactly 16 digits.
    return middle.size() == 1 + kTemporaryDigits && middle.front() == u'.'
        && std::all_of(middle.begin() + 1, middle.end(), IsLowerHexDigit);
}

}  // namespace

QString NewTemporaryFileName(const QString& name)
{
    // 64 random bits fill exactly 16 hex digits.
    const quint64 digits = QRandomGenerator::system()->generate64();
    // Width 16 with '0' fill pads small draws, so 255 becomes "00000000000000ff" and every drawn
    // name has the length IsDrawnDigits expects.
    return name + u'.' + QStringLiteral("%1").arg(digits, kTemporaryDigits, 16, QLatin1Char('0'))
        + QLatin1String(".tmp");
}

bool IsTemporaryFileName(const QString& fileName, const QString& name)
{
    QStringView middle;
    // An empty middle accepts the plain "<name>.tmp" form; an index name has no such form.
    return SplitName(fileName, name, QLatin1String(".tmp"), &middle) && (middle.isEmpty() || IsDrawnDigits(middle));
}

bool IsTemporaryIndexName(const QString& fileName, const QString& name)
{
    QStringView middle;
    return SplitName(fileName, name, QLatin1String(".QZD"), &middle) && IsDrawnDigits(middle);
}

bool IsScanFileName(const QString& folder, const QString& fileName)
{
    // Both endings are four characters long.
    const qsizetype digitsAt = fileName.size() - 4 - 1 - kTemporaryDigits;
    // digitsAt is where the dot before the digits starts. For "Backup." plus 16 digits plus ".tmp"
    // (27 characters), digitsAt = 27 - 4 - 1 - 16 = 6. The volume name itself is never looked at.
    if (digitsAt < 0 || !IsDrawnDigits(QStringView(fileName).sliced(digitsAt, 1 + kTemporaryDigits)))
        return false;
    // A drawn ".tmp" is a scan file without further checks.
    if (fileName.endsWith(QLatin1String(".tmp")))
        return true;
    HostEntry scan;
    // A ".QZD" counts only when the ".tmp" of the same stem exists as a regular file beside it.
    return fileName.endsWith(QLatin1String(".QZD"))
        && StatHostEntry(folder + fileName.chopped(4) + QLatin1String(".tmp"), &scan) && scan.isRegularFile;
}

bool IsPlainName(const QString& name)
{
    // Rejects names that would name the directory itself, its parent, or a path deeper or
    // elsewhere.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

bool NameClashes(const QString& directory, const QString& name, const QString& skip)
{
    QStringList names;
    ListHostDirectory(directory, &names);
    const QString folded = FoldCase(name);
    for (const QString& existing : names) {
        // FoldCase makes "Photos" and "PHOTOS" clash; an entry spelled exactly as skip is passed
        // over.
        if (existing != skip && FoldCase(existing) == folded)
            return true;
    }
    return false;
}

QString MatchEntry(const QString& directory, const QString& name, EntryFilter wanted, int at)
{
    HostEntry entry;
    // An exact entry that passes wanted wins even when entries differing only in case also exist.
    if (StatHostEntry(directory + name, &entry, at) && wanted(name, entry))
        return name;
    const QStringList matches = MatchingEntries(directory, name, wanted, at);
    // Two or more case variants, such as "a.txt" and "A.TXT" for "A.txt", make the name ambiguous
    // and give empty.
    return matches.size() == 1 ? matches.first() : QString();
}

QStringList MatchingEntries(const QString& directory, const QString& name, EntryFilter wanted, int at)
{
    QStringList names;
    ListHostDirectory(directory, &names, at);
    const QString folded = FoldCase(name);
    QStringList matches;
    HostEntry entry;
    for (const QString& candidate : names) {
        // Each case match is stat'ed so wanted can judge its type; a candidate that cannot be
        // stat'ed is left out.
        if (FoldCase(candidate) == folded && StatHostEntry(directory + candidate, &entry, at)
            && wanted(candidate, entry))
            matches.append(candidate);
    }
    return matches;
}

QString OtherCaseFile(const QString& directory, const QString& fileName, int at)
{
    const QString match = MatchEntry(
        directory, fileName, [](const QString&, const HostEntry& entry) { return entry.isRegularFile; }, at);
    // An exact match is the file itself, not another case, so it gives empty, as do none and
    // several.
    return match == fileName ? QString() : match;
}

}  // namespace qzarchive
