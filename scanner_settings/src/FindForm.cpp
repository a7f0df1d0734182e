/*
 * Moves the Find Files values between SFindForm, the XML file qzFind.xml and the shared find
 * record. The file holds only the three histories and the four text options; the dates, age, size
 * and attribute criteria come from the defaults or the record. Each history is written with its
 * current text as the first item, and loading adds items through AddHistoryEntry, so that text
 * comes back first and later case-only duplicates are dropped. fromRecord and toRecord follow the
 * record's criteria bits, and a criterion whose bit is clear leaves its fields untouched on either
 * side.
 */
#include "FindForm.h"

#include "qzshared/FileTime.h"
#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <algorithm>
#include <climits>

namespace {

// A record number in a spin box: values above the largest int are shown as the largest int.
int FromRecordNumber(uint32_t value)
{
    // Example: 0x80000000 becomes 2147483647 instead of turning negative when cast to int.
    return int(std::min<uint32_t>(value, uint32_t(INT_MAX)));
}

QDateTime LocalFromFileTime(FILETIME fileTime)
{
    const QDateTime utc = FileTimeToDateTime(fileTime);
    // A time that does not convert to a valid date is shown as the current local time.
    return utc.isValid() ? utc.toLocalTime() : QDateTime::currentDateTime();
}

void ReadHistory(const CXmlSettingsDocument& document, int node, QStringList& history)
{
    for (int item = document.GetFirstChildNode(node); item >= 0; item = document.GetNextSiblingNode(item)) {
        // Children with other names are skipped; each item goes through AddHistoryEntry, so empty
        // items and case-only duplicates are dropped.
        if (document.IsNodeName(item, QStringLiteral("item")))
            AddHistoryEntry(history, *document.GetNodeValue(item));
    }
}

void WriteHistory(CXmlSettingsDocument& document, int root, const QString& name, const QString& current,
                  const QStringList& history)
{
    const int node = document.AddChildNode(root, name);
    // The current text goes first, even when empty or already in the history, and loading drops
    // both: current "*.txt" over ["*.doc", "*.TXT"] is written as *.txt, *.doc, *.TXT and read
    // back as *.txt, *.doc.
    document.AddChildNode(node, QStringLiteral("item"), current);
    for (const QString& entry : history)
        document.AddChildNode(node, QStringLiteral("item"), entry);
}

bool IsTrue(const QString* value)
{
    // A node with no value counts as false; only the word true, in any case, counts as true, so
    // "1" or "yes" is false.
    return value && value->compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// Windows attribute bits of the five boxes.
constexpr uint32_t kAttributeBits = 0x20 | 0x1 | 0x2 | 0x4 | 0x10;

}  // namespace

void AddHistoryEntry(QStringList& history, const QString& text)
{
    // Earlier entries win: the list keeps its order, and a later spelling of the same text in
    // other case is not added.
    if (!text.isEmpty() && !history.contains(text, Qt::CaseInsensitive))
        history.append(text);
}

bool SFindForm::loadSettings(const QString& path)
{
    CXmlSettingsDocument document;
    QString problem;
    // On a load failure the user is told and every field keeps its value; a file that loads with
    // the wrong root returns false without a notice.
    if (!document.Load(path, &problem)) {
        TellUnreadableSettingsFile(path, problem, QStringLiteral("Find Files starts with empty histories"));
        return false;
    }
    const int root = document.GetRootNode();
    if (!document.IsNodeName(root, QStringLiteral("find_setup")))
        return false;
    for (int node = document.GetFirstChildNode(root); node >= 0; node = document.GetNextSiblingNode(node)) {
        // May be null for a node without text; only the option branches use it.
        const QString* value = document.GetNodeValue(node);
        if (document.IsNodeName(node, QStringLiteral("find_what"))) {
            ReadHistory(document, node, findWhatHistory);
        } else if (document.IsNodeName(node, QStringLiteral("find_where"))) {
            ReadHistory(document, node, findWhereHistory);
        } else if (document.IsNodeName(node, QStringLiteral("text"))) {
            ReadHistory(document, node, textHistory);
        } else if (document.IsNodeName(node, QStringLiteral("expression_type"))) {
            bool number = false;
            // Blanks around the number are allowed; a value that is not a number or lies outside 0
            // to 2 keeps the previous type, so " 2 " gives 2 and "3" is ignored.
            const int type = value ? value->trimmed().toInt(&number) : -1;
            if (number && type >= 0 && type <= 2)
                expressionType = type;
        } else if (document.IsNodeName(node, QStringLiteral("whole_words"))) {
            wholeWords = IsTrue(value);
        } else if (document.IsNodeName(node, QStringLiteral("case_sensitive"))) {
            caseSensitive = IsTrue(value);
        } else if (document.IsNodeName(node, QStringLiteral("search_metadata"))) {
            searchMetadata = IsTrue(value);
        } else if (document.IsNodeName(node, QStringLiteral("search_aliases"))) {
            searchAliases = IsTrue(value);
        }
    }
    return true;
}

bool SFindForm::saveSettings(const QString& path) const
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode(QStringLiteral("find_setup"));
    WriteHistory(document, root, QStringLiteral("find_what"), findWhat, findWhatHistory);
    WriteHistory(document, root, QStringLiteral("find_where"), findWhere, findWhereHistory);
    WriteHistory(document, root, QStringLiteral("text"), text, textHistory);
    document.AddChildNodeInt(root, QStringLiteral("expression_type"), expressionType);
    document.AddChildNodeBool(root, QStringLiteral("whole_words"), wholeWords);
    document.AddChildNodeBool(root, QStringLiteral("case_sensitive"), caseSensitive);
    document.AddChildNodeBool(root, QStringLiteral("search_metadata"), searchMetadata);
    document.AddChildNodeBool(root, QStringLiteral("search_aliases"), searchAliases);
    QString keptAs;
    // The notice about a kept copy is given whatever Save returns; only the result of Save decides
    // success.
    const bool saved = document.Save(path, std::nullopt, nullptr, &keptAs);
    TellKeptSettingsCopy(path, keptAs);
    return saved;
}

void SFindForm::fromRecord(const QZ_SHARED_FIND& record)
{
    findWhat = record.findWhat;
    findWhere = record.findWhere;
    searchArchives = true;
    // Each criterion's fields are taken only when its bit is set; otherwise they keep what the
    // file or the defaults gave.
    findText = record.criteria & QZ_FIND_TEXT;
    if (findText) {
        text = record.textExpression;
        // Out-of-range values fall back: expression type 0, age unit minute, comparison equal,
        // size unit kilobytes.
        expressionType = record.expressionType <= 2 ? int(record.expressionType) : 0;
        wholeWords = record.wholeWords != 0;
        caseSensitive = record.caseSensitive != 0;
        searchMetadata = record.searchMetadata != 0;
        searchAliases = record.searchAliases != 0;
    }
    dateBetween = record.criteria & QZ_FIND_DATE_RANGE;
    if (dateBetween) {
        firstDate = LocalFromFileTime(record.firstDate);
        secondDate = LocalFromFileTime(record.secondDate);
    }
    notOlder = record.criteria & QZ_FIND_NOT_OLDER;
    if (notOlder) {
        ageNumber = FromRecordNumber(record.ageNumber);
        ageUnit = record.ageUnit <= QZ_AGE_YEAR ? int(record.ageUnit) : int(QZ_AGE_MINUTE);
    }
    fileSize = record.criteria & QZ_FIND_SIZE;
    if (fileSize) {
        sizeComparison = record.sizeComparison <= QZ_SIZE_LESS ? int(record.sizeComparison) : int(QZ_SIZE_EQUAL);
        sizeNumber = FromRecordNumber(record.sizeNumber);
        sizeUnit = record.sizeUnit <= QZ_SIZE_MEGABYTES ? int(record.sizeUnit) : int(QZ_SIZE_KILOBYTES);
    }
    attributes = record.criteria & QZ_FIND_ATTRIBUTES;
    // Only the five attribute bits are kept: 0x827 becomes 0x27.
    if (attributes)
        attributeMask = record.attributeMask & kAttributeBits;
}

void SFindForm::toRecord(QZ_SHARED_FIND& record) const
{
    record.findWhat = findWhat;
    record.findWhere = findWhere;
    // Criteria are rebuilt from the form's flags; the fields of a criterion that is not set keep
    // whatever the record held.
    record.criteria = 0;
    record.searchArchives = searchArchives ? 1 : 0;
    if (findText) {
        // Plain assignment is enough, since criteria was just cleared.
        record.criteria = QZ_FIND_TEXT;
        record.textExpression = text;
        record.expressionType = uint32_t(expressionType);
        record.wholeWords = wholeWords;
        record.caseSensitive = caseSensitive;
        record.searchMetadata = searchMetadata;
        record.searchAliases = searchAliases;
    }
    if (dateBetween) {
        record.criteria |= QZ_FIND_DATE_RANGE;
        // The pickers show local time; the record holds UTC, as it was read.
        DateTimeToFileTime(firstDate, &record.firstDate);
        DateTimeToFileTime(secondDate, &record.secondDate);
    }
    if (notOlder) {
        record.criteria |= QZ_FIND_NOT_OLDER;
        record.ageNumber = uint32_t(ageNumber);
        record.ageUnit = uint32_t(ageUnit);
    }
    if (fileSize) {
        record.criteria |= QZ_FIND_SIZE;
        record.sizeComparison = uint32_t(sizeComparison);
        record.sizeNumber = uint32_t(sizeNumber);
        record.sizeUnit = uint32_t(sizeUnit);
    }
    if (attributes) {
        record.criteria |= QZ_FIND_ATTRIBUTES;
        record.attributeMask = attributeMask & kAttributeBits;
    }
}
