// The run's log file: opened on the first line and kept open for the run; lines from any thread are written
// whole under one lock.
#pragma once

#include "qzshared/ErrorMessage.h"

#include <QFile>
#include <QString>
#include <QTime>

#include <functional>
#include <mutex>

class CLogWriter {
public:
    using Clock = std::function<QTime()>;

    // An empty path means no log file: every line is dropped.
    explicit CLogWriter(const QString& path = QString(), Clock clock = {});

    void SetPath(const QString& path);
    const QString& Path() const { return m_path; }
    // Appends "<local time> <level mark> <text>\n" in UTF-8; does nothing when the file cannot be opened.
    void WriteLine(const CErrorMessage& message);

    // Removes the oldest run logs in folder (names "yyyyMMdd_HHmmss.log", which sort by the run's start) so that
    // keep of them stay, the run's own log current among them (whether it exists yet or not).
    static void RemoveOldLogs(const QString& folder, const QString& current, int keep);

    // The line without its line feed: the time as the locale writes it with seconds and without a zone.
    static QString FormatLine(const QTime& time, const CErrorMessage& message);

private:
    std::mutex m_mutex;
    QString m_path;
    QFile m_file;
    Clock m_clock;
};
