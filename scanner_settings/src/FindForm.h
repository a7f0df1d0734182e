// The Find Files dialog's values without widgets: the form, its histories and options kept in "qzFind.xml", and
// the exchange with the find record.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

struct SFindForm {
    // The three combo boxes with their histories.
    QString findWhat;
    QString findWhere;
    QString text;
    QStringList findWhatHistory;
    QStringList findWhereHistory;
    QStringList textHistory;

    bool searchArchives = true;
    bool findText = false;
    bool wholeWords = false;
    bool caseSensitive = false;
    bool searchMetadata = true;
    bool searchAliases = false;
    int expressionType = 0;  // 0 all expressions, 1 any expression, 2 search-engine format

    bool dateBetween = false;
    QDateTime firstDate = QDateTime::currentDateTime();  // local time
    QDateTime secondDate = QDateTime::currentDateTime();

    bool notOlder = false;
    int ageNumber = 0;
    int ageUnit = QZ_AGE_MINUTE;

    bool fileSize = false;
    int sizeComparison = QZ_SIZE_EQUAL;
    int sizeNumber = 0;
    int sizeUnit = QZ_SIZE_KILOBYTES;

    bool attributes = false;
    uint32_t attributeMask = 0;  // Windows attribute bits

    // Reads the histories and options of "qzFind.xml"; a file that does not load leaves them as they are.
    // A history entry is added unless the list already holds it, compared without regard to case.
    bool loadSettings(const QString& path);
    // Writes the histories (each current text first) and the options; false when the file cannot be written.
    bool saveSettings(const QString& path) const;

    // The record's criteria; "Search archives" is checked whatever the record says.
    void fromRecord(const QZ_SHARED_FIND& record);
    // Fills the record; the text fields keep their values when "Find text:" is not checked.
    void toRecord(QZ_SHARED_FIND& record) const;
};

// Adds the text to the history unless it is empty or the history already holds it without regard to case.
void AddHistoryEntry(QStringList& history, const QString& text);
