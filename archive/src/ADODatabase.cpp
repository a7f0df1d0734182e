#include "qzarchive/ADODatabase.h"

#include "SQLiteLockFile.h"
#include "qzshared/DateTime.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

const QString kSQLite = QStringLiteral("QSQLITE");
const QString kPostgreSQL = QStringLiteral("QPSQL");
const QString kODBC = QStringLiteral("QODBC");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// How long an SQLite connection waits for another connection's write to end.
const QString kSQLiteOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");

std::atomic<quint64> g_nextDatabase{1};
std::atomic<quint64> g_nextThread{1};

// The connections the calling thread made, each with the hold of its SQLite file (none for other drivers),
// which goes only after the connection is closed; removed when the thread ends.
struct ThreadConnections {
    struct Connection {
        QString name;
        std::shared_ptr<const CSQLiteHold> hold;
    };

    ThreadConnections() : tag(QString::number(g_nextThread.fetch_add(1))) {}
    ~ThreadConnections()
    {
        for (const Connection& connection : std::as_const(connections))
            QSqlDatabase::removeDatabase(connection.name);
    }
    void Remove(const QString& name)
    {
        const auto found = std::find_if(connections.cbegin(), connections.cend(),
                                         [&](const Connection& connection) { return connection.name == name; });
        if (found == connections.cend())
            return;
        QSqlDatabase::removeDatabase(name);
        connections.erase(found);
    }

    const QString tag;
    QList<Connection> connections;
};

thread_local ThreadConnections t_connections;

QString ThreadConnectionName(const QString& templateName)
{
    return templateName + u'@' + t_connections.tag;
}

// One "key=value" part of a connection string; a value in braces may hold ";".
struct ConnectionPart {
    QString key;  // lower case
    QString value;
    QString text;  // the part as written
};

QList<ConnectionPart> SplitConnectionString(const QString& text)
{
    QList<ConnectionPart> parts;
    QString piece;
    int braces = 0;
    auto flush = [&] {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            const qsizetype equals = trimmed.indexOf(u'=');
            ConnectionPart part;
            part.key = trimmed.left(equals < 0 ? trimmed.size() : equals).trimmed().toLower();
            part.value = equals < 0 ? QString() : trimmed.mid(equals + 1).trimmed();
            part.text = trimmed;
            parts.append(part);
        }
        piece.clear();
    };
    for (const QChar c : text) {
        if (c == u'{')
            ++braces;
        else if (c == u'}' && braces > 0)
            --braces;
        if (c == u';' && braces == 0)
            flush();
        else
            piece += c;
    }
    flush();
    return parts;
}

QString ValueOf(const QList<ConnectionPart>& parts, const char* key)
{
    for (const ConnectionPart& part : parts) {
        if (part.key == QLatin1String(key))
            return part.value;
    }
    return {};
}

bool HasKey(const QList<ConnectionPart>& parts, const char* key)
{
    for (const ConnectionPart& part : parts) {
        if (part.key == QLatin1String(key))
            return true;
    }
    return false;
}

bool ParsePort(const QString& text, int* port)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}

bool ParsePostgreSQLUri(const QString& text, SDbConnectionSettings* settings)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    settings->driver = kPostgreSQL;
    settings->hostName = url.host(QUrl::FullyDecoded);
    settings->port = url.port(-1);
    settings->databaseName = url.path(QUrl::FullyDecoded).mid(1);
    settings->userName = url.userName(QUrl::FullyDecoded);
    settings->password = url.password(QUrl::FullyDecoded);
    // A Unix socket folder is given as the query item "host".
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("host")))
        settings->hostName = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    return true;
}

bool IsBareSQLitePath(const QString& text)
{
    if (text.contains(u'=') || text.contains(u';'))
        return false;
    for (const char* suffix : {".db", ".sqlite", ".sqlite3"}) {
        if (text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return text.size() > qsizetype(qstrlen(suffix));
    }
    return false;
}

// Prepares the statement, binds the values in order and runs it. A statement without values runs as it is:
// PostgreSQL cannot prepare statements that define tables.
bool RunStatement(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (values.isEmpty())
        return query.exec(sql);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

bool IsPasswordKey(const QString& key)
{
    const QString lower = key.trimmed().toLower();
    return lower == QLatin1String("password") || lower == QLatin1String("pwd");
}

// The password of a "scheme://user:password@host/..." URI, as written; replaced through change.
QString MapUriPassword(const QString& text, const std::function<QString(const QString&)>& change)
{
    const qsizetype authority = text.indexOf(QLatin1String("://")) + 3;
    qsizetype end = text.indexOf(u'/', authority);
    if (end < 0)
        end = text.size();
    const qsizetype at = text.lastIndexOf(u'@', end - 1);
    const qsizetype colon = at < authority ? -1 : text.indexOf(u':', authority);
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon + 1) + change(text.mid(colon + 1, at - colon - 1)) + text.mid(at);
}

// A date written as text: "yyyy-MM-dd HH:mm:ss" (a "T" between date and time and anything after the seconds
// are accepted), or a date alone.
QDateTime ParseDateText(const QString& text)
{
    QString head = text.trimmed().left(19);
    if (head.size() > 10 && head.at(10) == u'T')
        head[10] = u' ';
    if (head.size() == 10)
        return QDateTime(QDate::fromString(head, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return QDateTime::fromString(head, kDateFormat);
}

// A driver's error as one line that reads as sentences: what failed, a colon, then the database's reason. The
// database's lines are sentences of their own, except an indented line that goes on with a small letter (a
// sentence wrapped over lines); lines without a letter or digit (an empty error code) are left out.
QString ReasonOf(const QSqlError& error)
{
    QStringList sentences;
    for (const QString& line : error.databaseText().split(u'\n')) {
        const QString part = line.simplified();
        if (!std::any_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        if (!sentences.isEmpty() && line.front().isSpace() && part.front().isLower())
            sentences.last() += u' ' + part;
        else
            sentences.append(part);
    }
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        QString& sentence = sentences[i];
        // The first goes on after the colon; the others begin sentences.
        if (i > 0)
            sentence[0] = sentence.front().toUpper();
        sentence = AsSentence(sentence);
    }
    const QString database = sentences.join(u' ');
    const QString driver = error.driverText().simplified();
    if (driver.isEmpty() || database.isEmpty())
        return driver.isEmpty() ? database : AsSentence(driver);
    return driver + QStringLiteral(": ") + database;
}

}  // namespace

bool ParseConnectionString(const QString& connectionString, SDbConnectionSettings* settings)
{
    *settings = SDbConnectionSettings();
    if (connectionString.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || connectionString.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return ParsePostgreSQLUri(connectionString, settings);
    if (IsBareSQLitePath(connectionString)) {
        settings->driver = kSQLite;
        settings->databaseName = connectionString;
        settings->connectOptions = kSQLiteOptions;
        return true;
    }
    const QList<ConnectionPart> parts = SplitConnectionString(connectionString);
    const QString provider = ValueOf(parts, "provider");
    if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        settings->driver = kSQLite;
        settings->databaseName = ValueOf(parts, "data source");
        settings->connectOptions = kSQLiteOptions;
        return !settings->databaseName.isEmpty();
    }
    if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        settings->driver = kPostgreSQL;
        settings->hostName = ValueOf(parts, "host");
        settings->databaseName = ValueOf(parts, "database");
        settings->userName = ValueOf(parts, "user id");
        settings->password = ValueOf(parts, "password");
        return ParsePort(ValueOf(parts, "port"), &settings->port);
    }
    const bool odbcProvider = provider.compare(QLatin1String("MSDASQL"), Qt::CaseInsensitive) == 0;
    if (!odbcProvider && (HasKey(parts, "provider") || (!HasKey(parts, "driver") && !HasKey(parts, "dsn"))))
        return false;
    QStringList odbcParts;
    for (const ConnectionPart& part : parts) {
        if (part.key != QLatin1String("provider"))
            odbcParts.append(part.text);
    }
    if (odbcParts.isEmpty())
        return false;
    settings->driver = kODBC;
    settings->databaseName = odbcProvider ? odbcParts.join(u';') : connectionString;
    return true;
}

QString DescribeConnectionString(const QString& connectionString)
{
    SDbConnectionSettings settings;
    if (!ParseConnectionString(connectionString, &settings))
        return QStringLiteral("a connection of an unknown kind");
    if (settings.driver == kSQLite)
        return QStringLiteral("SQLite file %1").arg(settings.databaseName);
    if (settings.driver == kPostgreSQL) {
        QString text = QStringLiteral("PostgreSQL database %1").arg(settings.databaseName);
        if (!settings.hostName.isEmpty())
            text += QStringLiteral(" on %1").arg(settings.hostName);
        if (settings.port > 0)
            text += QStringLiteral(":%1").arg(settings.port);
        if (!settings.userName.isEmpty())
            text += QStringLiteral(" as %1").arg(settings.userName);
        return text;
    }
    const QString masked = MapConnectionPasswords(
        settings.databaseName, [](const QString& value) { return value.isEmpty() ? value : QStringLiteral("****"); });
    return QStringLiteral("ODBC %1").arg(masked);
}

QString MapConnectionPasswords(const QString& connectionString, const std::function<QString(const QString&)>& change)
{
    if (connectionString.contains(QLatin1String("://")) && !connectionString.contains(u';'))
        return MapUriPassword(connectionString, change);
    QString result;
    qsizetype copied = 0;
    qsizetype partStart = 0;
    int braces = 0;
    for (qsizetype i = 0; i <= connectionString.size(); ++i) {
        const QChar c = i < connectionString.size() ? connectionString.at(i) : QChar(u';');
        if (c == u'{')
            ++braces;
        else if (c == u'}' && braces > 0)
            --braces;
        if (c != u';' || (braces > 0 && i < connectionString.size()))
            continue;
        const qsizetype equals = connectionString.indexOf(u'=', partStart);
        if (equals >= 0 && equals < i && IsPasswordKey(connectionString.mid(partStart, equals - partStart))) {
            qsizetype begin = equals + 1;
            qsizetype end = i;
            while (begin < end && connectionString.at(begin).isSpace())
                ++begin;
            while (end > begin && connectionString.at(end - 1).isSpace())
                --end;
            result += connectionString.mid(copied, begin - copied) + change(connectionString.mid(begin, end - begin));
            copied = end;
        }
        partStart = i + 1;
    }
    return result + connectionString.mid(copied);
}

CADODatabase::CADODatabase() = default;

CADODatabase::~CADODatabase()
{
    Close();
}

bool CADODatabase::Open(const QString& connectionString)
{
    Close();
    SDbConnectionSettings settings;
    if (!ParseConnectionString(connectionString, &settings)) {
        NoteFailure(QStringLiteral("the connection string names no provider that can be served "
                                   "(Provider=SQLite, Provider=PostgreSQL, or an ODBC DRIVER= or DSN=)"));
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(settings.driver)) {
        NoteFailure(QStringLiteral("the Qt driver %1 is not installed").arg(settings.driver));
        return false;
    }
    if (settings.driver == kSQLite && settings.databaseName != QLatin1String(":memory:")) {
        QString reason;
        m_hold = CSQLiteHold::Take(settings.databaseName, &reason);
        if (!m_hold && !reason.isEmpty()) {
            NoteFailure(reason);
            return false;
        }
    }
    m_password = settings.password;
    const QString name = QStringLiteral("velkor-catalog-") + QString::number(g_nextDatabase.fetch_add(1));
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(settings.driver, name);
        database.setDatabaseName(settings.databaseName);
        database.setHostName(settings.hostName);
        database.setPort(settings.port);
        database.setUserName(settings.userName);
        database.setPassword(settings.password);
        database.setConnectOptions(settings.connectOptions);
    }
    m_name = name;
    m_driver = settings.driver;
    const bool opened = GetActiveConnection().isOpen();
    if (!opened)
        Close();
    else
        NoteSuccess();
    return opened;
}

void CADODatabase::Close()
{
    if (m_name.isEmpty())
        return;
    t_connections.Remove(ThreadConnectionName(m_name));
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_driver.clear();
    m_hold.reset();
}

QSqlDatabase CADODatabase::GetActiveConnection() const
{
    if (m_name.isEmpty())
        return {};
    const QString name = ThreadConnectionName(m_name);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        if (!database.isOpen())
            NoteClosed(database.lastError());
        return database;
    }
    QSqlDatabase database = QSqlDatabase::cloneDatabase(m_name, name);
    if (!database.open()) {
        NoteFailure(database.lastError());
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return {};
    }
    if (m_driver == kSQLite) {
        // Readers and the writer of other connections do not block each other.
        QSqlQuery pragma(database);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    t_connections.connections.append({name, m_hold});
    return database;
}

bool CADODatabase::BeginTrans()
{
    return TransactionStep(&QSqlDatabase::transaction);
}

bool CADODatabase::CommitTrans()
{
    return TransactionStep(&QSqlDatabase::commit);
}

bool CADODatabase::RollbackTrans()
{
    return TransactionStep(&QSqlDatabase::rollback);
}

bool CADODatabase::TransactionStep(bool (QSqlDatabase::*step)())
{
    QSqlDatabase database = GetActiveConnection();
    if (!database.isOpen())
        return false;
    if (!(database.*step)()) {
        NoteFailure(database.lastError());
        return false;
    }
    return true;
}

bool CADODatabase::Execute(const QString& sql, const QVariantList& values, int* rowsAffected)
{
    QSqlDatabase database = GetActiveConnection();
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    if (!RunStatement(query, sql, values)) {
        NoteFailure(query.lastError());
        return false;
    }
    NoteSuccess();
    if (rowsAffected)
        *rowsAffected = query.numRowsAffected();
    return true;
}

QVariant CADODatabase::DateValue(FILETIME fileTime)
{
    const QDateTime local = COleDateTimeEx(fileTime).ToQDateTime();
    if (!local.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return local.toString(kDateFormat);
}

QVariant CADODatabase::CurrentDateValue()
{
    return QDateTime::currentDateTime().toString(kDateFormat);
}

QString CADODatabase::LastError() const
{
    const std::lock_guard lock(m_errorLock);
    return m_lastError;
}

bool CADODatabase::TakeNewFailure(QString* reason)
{
    const std::lock_guard lock(m_errorLock);
    if (!m_untold)
        return false;
    m_untold = false;
    if (reason)
        *reason = m_lastError;
    return true;
}

bool CADODatabase::IsFailing() const
{
    const std::lock_guard lock(m_errorLock);
    return m_failing;
}

QString CADODatabase::WithoutPassword(const QString& reason) const
{
    // Drivers' texts run over several lines; a password has no business in them.
    QString text = reason.simplified();
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("****"));
    return text;
}

QString CADODatabase::ReasonWithoutPassword(const QSqlError& error) const
{
    const QString reason = ReasonOf(error);
    return WithoutPassword(reason.isEmpty() ? QStringLiteral("the driver gave no reason") : reason);
}

void CADODatabase::NoteFailure(const QString& reason, bool told) const
{
    const QString text = WithoutPassword(reason);
    const std::lock_guard lock(m_errorLock);
    m_lastError = text;
    if (!m_failing && !told)
        m_untold = true;
    m_failing = true;
}

void CADODatabase::NoteFailure(const QSqlError& error) const
{
    NoteFailure(ReasonWithoutPassword(error));
}

void CADODatabase::NoteClosed(const QSqlError& error) const
{
    // A driver closes a connection whose server went away and keeps no reason on it: the failure that closed it
    // is the reason every later statement fails for.
    if (!ReasonOf(error).isEmpty()) {
        NoteFailure(error);
        return;
    }
    const QString reason = LastError();
    NoteFailure(reason.isEmpty() ? QStringLiteral("the connection to the database was closed") : reason);
}

void CADODatabase::NoteSuccess() const
{
    const std::lock_guard lock(m_errorLock);
    m_failing = false;
}

bool CADORecordset::Open(CADODatabase* database, const QString& sql, const QVariantList& values)
{
    Close();
    if (!database)
        return false;
    QSqlDatabase connection = database->GetActiveConnection();
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!RunStatement(query, sql, values)) {
        database->NoteFailure(query.lastError());
        return false;
    }
    while (query.next())
        m_rows.append(query.record());
    if (query.lastError().isValid()) {
        database->NoteFailure(query.lastError());
        m_rows.clear();
        return false;
    }
    database->NoteSuccess();
    m_open = true;
    return true;
}

void CADORecordset::Close()
{
    m_rows.clear();
    m_position = 0;
    m_open = false;
}

bool CADORecordset::MoveFirst()
{
    m_position = 0;
    return !IsEOF();
}

bool CADORecordset::MoveNext()
{
    if (IsEOF())
        return false;
    ++m_position;
    return true;
}

QVariant CADORecordset::Field(const QString& column) const
{
    if (IsEOF())
        return {};
    const QSqlRecord& row = m_rows.at(m_position);
    const int index = row.indexOf(column);
    if (index < 0 || row.isNull(index))
        return {};
    return row.value(index);
}

namespace {

template <typename Int>
bool ReadWholeNumber(const QVariant& field, Int& value)
{
    if (!field.isValid())
        return false;
    bool ok = false;
    const qlonglong number = field.toLongLong(&ok);
    if (!ok || number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max())
        return false;
    value = static_cast<Int>(number);
    return true;
}

}  // namespace

bool CADORecordset::GetFieldValue(const QString& column, int32_t& value) const
{
    return ReadWholeNumber(Field(column), value);
}

bool CADORecordset::GetFieldValue(const QString& column, int16_t& value) const
{
    return ReadWholeNumber(Field(column), value);
}

bool CADORecordset::GetFieldValue(const QString& column, QString& value) const
{
    const QVariant field = Field(column);
    if (!field.isValid())
        return false;
    value = field.toString();
    return true;
}

bool CADORecordset::GetFieldValue(const QString& column, FILETIME& value) const
{
    const QVariant field = Field(column);
    QDateTime wall;
    switch (field.metaType().id()) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::QDateTime: {
        // The wall time as the driver gives it, whatever zone it attached.
        const QDateTime moment = field.toDateTime();
        wall = QDateTime(moment.date(), moment.time());
        break;
    }
    case QMetaType::QDate:
        wall = QDateTime(field.toDate(), QTime(0, 0));
        break;
    default:
        wall = ParseDateText(field.toString());
        break;
    }
    if (!wall.isValid())
        return false;
    return COleDateTimeEx(wall).GetFileTime(&value) == QZ_S_OK;
}
