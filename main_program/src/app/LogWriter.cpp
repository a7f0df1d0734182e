/*
 * Formats each message as a local time without zone, a one-letter level and a six-column code,
 * then appends it under one mutex to a file opened on first use. SetPath closes the file, so the
 * next line reopens it at the new path. RemoveOldLogs prunes other run logs by name order.
 */
#include "LogWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The locale's long time format without the time-zone field.
QString TimeFormatWithoutZone()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (QChar c : format) {
        // Text between single quotes is literal in a QLocale format, so a 't' there is kept; only
        // an unquoted 't' (the zone field) is dropped.
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            result.append(c);
    }
    // Trimming removes the space left where the zone stood, e.g. "HH:mm:ss t" gives "HH:mm:ss "
    // and then "HH:mm:ss".
    return result.trimmed();
}

QChar LevelLetter(int32_t type)
{
    switch (type) {
    case QZ_MSG_INFORMATION:
        return u'I';
    case QZ_MSG_WARNING:
        return u'W';
    case QZ_MSG_ERROR:
        return u'E';
    default:
        return u'?';
    }
}

}  // namespace

CLogWriter::CLogWriter(const QString& path, Clock clock)
    : m_path(path)
    , m_clock(clock ? std::move(clock) : Clock([] { return QTime::currentTime(); }))
{
}

void CLogWriter::SetPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_file.close();
    m_path = path;
}

void CLogWriter::RemoveOldLogs(const QString& folder, const QString& current, int keep)
{
    static const QRegularExpression runLog(QStringLiteral("^\\d{8}_\\d{6}\\.log$"));
    QDir directory(folder);
    QStringList others = directory.entryList(QDir::Files, QDir::Name).filter(runLog);
    others.removeOne(QFileInfo(current).fileName());
    // The current log counts as one of keep even when it does not exist yet. With keep 5 and 7
    // other logs, excess is 7 - 4 = 3, so the three first names (the oldest) go. An excess of zero
    // or less removes nothing.
    const qsizetype excess = others.size() - (keep - 1);
    for (qsizetype i = 0; i < excess; ++i)
        directory.remove(others.at(i));
}

QString CLogWriter::FormatLine(const QTime& time, const CErrorMessage& message)
{
    // A zero code becomes six spaces, so the text column lines up with coded lines; any other code
    // is right-aligned to width six by arg.
    const QString code = message.code == 0 ? QString(6, u' ') : QStringLiteral("%1").arg(int32_t(message.code), 6);
    return QLocale().toString(time, TimeFormatWithoutZone()) + u' ' + LevelLetter(message.type) + code + u' ' +
        message.Text();
}

void CLogWriter::WriteLine(const CErrorMessage& message)
{
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty())
        return;
    if (!m_file.isOpen()) {
        m_file.setFileName(m_path);
        // A failed open leaves the file closed, so the next line tries to open it again.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    m_file.write((FormatLine(m_clock(), message) + u'\n').toUtf8());
    m_file.flush();
}
