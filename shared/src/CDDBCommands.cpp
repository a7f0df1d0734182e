// The CDDB server commands: sites, query, read, categories, message of the day, status and submission, with the
// parsers of their answers.
#include "qzshared/CDDB.h"

#include "CDDBCommand.h"
#include "CDDBText.h"

namespace {

QString DiscIdText(uint32_t discId)
{
    // Eight lowercase hex digits, zero-padded: 0x501a202 gives "0501a202".
    return QStringLiteral("%1").arg(discId, 8, 16, QLatin1Char('0'));
}

// A retrieval site with the given host, path and port.
CCDDBSite RetrievalSite(const QString& host, const QString& path, int port)
{
    // Only host, path and port are set; every other field keeps its default.
    CCDDBSite site;
    site.host = host;
    site.path = path;
    site.port = port;
    return site;
}

// "N" or "S" (or "E" or "W"), three digits of degrees, a point and two digits of minutes.
bool ParseCoordinate(const QString& text, QChar positive, QChar negative, bool& isPositive, int& minutes)
{
    // The outputs change only on success. For example, "N037.47" sets isPositive to true and
    // minutes to 37*60+47 = 2267.
    if (text.size() != 7 || (text.at(0) != positive && text.at(0) != negative) || text.at(4) != u'.')
        return false;
    bool degreesOk = false;
    bool minutesOk = false;
    const int degrees = text.mid(1, 3).toInt(&degreesOk);
    const int arcMinutes = text.mid(5, 2).toInt(&minutesOk);
    if (!degreesOk || !minutesOk)
        return false;
    isPositive = text.at(0) == positive;
    minutes = degrees * 60 + arcMinutes;
    return true;
}

// host, protocol, port, path, latitude, longitude and the description (the rest of the line, not empty).
bool ParseSiteLine(const QString& line, CCDDBSite& site)
{
    // Blank runs are collapsed. Only "http" entries are taken, compared without case; lines for
    // any other protocol are skipped.
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 7 || fields.at(1).compare(u"http", Qt::CaseInsensitive) != 0)
        return false;
    bool portOk = false;
    site.host = fields.at(0);
    site.port = fields.at(2).toInt(&portOk);
    site.path = fields.at(3);
    // The site's fields may already be partly written when a line is rejected; ParseSitesBody then
    // discards that site.
    if (!portOk || !ParseCoordinate(fields.at(4), u'N', u'S', site.north, site.latitude) ||
        !ParseCoordinate(fields.at(5), u'E', u'W', site.east, site.longitude))
        return false;
    // The description keeps its own blanks: it is everything after the sixth field.
    qsizetype at = 0;
    for (int field = 0; field < 6; ++field) {
        // Each of the first six fields is searched for from the end of the one before, so `at`
        // ends just past the longitude. For example, it lands after "W122.25" and the description
        // is "Random site".
        at = line.indexOf(fields.at(field), at) + fields.at(field).size();
    }
    site.description = line.mid(at).trimmed();
    return !site.description.isEmpty();
}

// "category discid title", the title optionally "artist / title".
bool ParseMatchLine(const QString& line, CCDDBQueryResult& result)
{
    const qsizetype categoryEnd = line.indexOf(u' ');
    // A line with no blank, or one that starts with a blank, has no category.
    if (categoryEnd <= 0)
        return false;
    const qsizetype idEnd = line.indexOf(u' ', categoryEnd + 1);
    if (idEnd < 0)
        return false;
    const QString idText = line.mid(categoryEnd + 1, idEnd - categoryEnd - 1);
    const QString rest = line.mid(idEnd + 1);
    bool idOk = false;
    // More than eight hex digits would not fit the disc id, so such an id is rejected.
    const uint32_t discId = idText.size() <= 8 ? idText.toUInt(&idOk, 16) : 0;
    if (!idOk || rest.isEmpty() || !cddb::IsValidCategory(line.left(categoryEnd)))
        return false;
    result.category = line.left(categoryEnd);
    result.discId = discId;
    const qsizetype slash = rest.indexOf(u'/');
    // The split is at the first "/". Without one the whole rest is the title, left untrimmed, and
    // the artist is emptied. `exact` is not set here.
    if (slash < 0) {
        result.artist.clear();
        result.title = rest;
    } else {
        result.artist = rest.left(slash).trimmed();
        result.title = rest.mid(slash + 1).trimmed();
    }
    return true;
}

// "key: value" with both parts trimmed; the key must not be empty and more than one character must follow ":".
bool SplitKeyLine(const QString& line, QString& key, QString& value)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return false;
    key = line.left(colon).trimmed();
    const QString after = line.mid(colon + 1);
    value = after.trimmed();
    // For example, "current users: 5" gives "current users" and "5". "key: " fails because only
    // one character follows the colon.
    return !key.isEmpty() && after.size() > 1;
}

}  // namespace

bool CCDDB::Sites(QList<CCDDBSite>& sites, const QString& host, const QString& path, int port)
{
    return Sites(sites, RetrievalSite(host, path, port));
}

bool CCDDB::Sites(QList<CCDDBSite>& sites, const CCDDBSite& site)
{
    QString body;
    // The sites command uses the default read mode, so the read runs up to the terminator.
    return Exchange({"sites", QStringLiteral("sites")}, site, body) && ParseSitesBody(body, sites);
}

bool CCDDB::ParseSitesBody(const QString& body, QList<CCDDBSite>& sites)
{
    // The body is kept so that GetFailureText can quote the server's line if parsing fails.
    m_lastCommandResponse = body;
    if (!cddb::IsListCode(cddb::ResponseCode(body))) {
        SetAnswerError(QStringLiteral("CDDB server failed to return a valid sites response code\n"));
        return false;
    }
    // The list is replaced only after the code is accepted. Lines that do not parse are skipped,
    // and a list of none still succeeds.
    sites.clear();
    const QStringList lines = cddb::SplitLines(cddb::AfterFirstLine(body));
    for (const QString& line : lines) {
        CCDDBSite site;
        if (ParseSiteLine(line, site))
            sites.append(site);
    }
    return true;
}

bool CCDDB::Query(const CCDDBSite& site, uint32_t discId, const QList<CCDDBTrackPosition>& positions,
                  QList<CCDDBQueryResult>& results)
{
    // positions holds each track's start followed by the lead-out, so n tracks need n+1 entries;
    // fewer than two entries is refused with QZ_CDDB_INVALID_ARGUMENT.
    const qsizetype tracks = positions.size() - 1;
    if (tracks < 1) {
        RefuseRequest("query");
        return false;
    }
    QString offsets;
    for (qsizetype track = 0; track < tracks; ++track) {
        const CCDDBTrackPosition& start = positions.at(track);
        if (track > 0)
            offsets += u'+';
        // Offsets are in frames, at 75 per second: 0:02:00 gives 150.
        offsets += QString::number((start.minute * 60 + start.second) * 75 + start.frame);
    }
    const CCDDBTrackPosition& leadOut = positions.last();
    cddb::Command command("query", QStringLiteral("cddb+query+%1+%2+%3+%4")
                           .arg(DiscIdText(discId), QString::number(tracks), offsets,
                                QString::number(leadOut.minute * 60 + leadOut.second)));
    command.mode = cddb::kLineOrList;
    QString body;
    return Exchange(command, site, body) && ParseQueryBody(body, DiscIdText(discId), results);
}

bool CCDDB::ParseQueryBody(const QString& body, const QString& discIdText, QList<CCDDBQueryResult>& results)
{
    // Cleared first, so on every return the list holds only matches from this answer.
    results.clear();
    m_lastCommandResponse = body;
    const int code = cddb::ResponseCode(body);
    if (code == 200) {
        CCDDBQueryResult result;
        // body.mid(4) skips the code and its blank ("200 ") to reach the match line. Failure here
        // returns false with no error of its own and keeps the body.
        if (body.size() <= 5 || !ParseMatchLine(cddb::SplitLines(body.mid(4)).value(0), result))
            return false;
        results.append(result);
    } else if (code == 210 || code == 211) {
        // 211: the server found no exact match and offers close ones; a list of none is no match.
        const QStringList lines = cddb::SplitLines(cddb::AfterFirstLine(body));
        for (const QString& line : lines) {
            CCDDBQueryResult result;
            result.exact = code == 210;
            if (ParseMatchLine(line, result))
                results.append(result);
        }
        // When code 210 yields no readable line the answer is malformed, but an empty 211 list
        // simply means no match.
        if (results.isEmpty())
            return code == 211;
    } else if (code == 202) {
        // Code 202 (no match) succeeds with an empty list and keeps the body.
        Report(QStringLiteral("CDDB server does not contain the specifed album with DISCID:%1 in its database\n")
                   .arg(discIdText));
        return true;
    } else if (cddb::IsListCode(code)) {
        return true;
    } else {
        SetAnswerError(QStringLiteral("CDDB server failed to return a valid query response code\n"));
        return false;
    }
    // The body is cleared only when matches were found; with nothing to report, GetFailureText has
    // no stale line to quote.
    m_lastCommandResponse.clear();
    return true;
}

bool CCDDB::Read(const CCDDBSite& site, uint32_t discId, const QString& category, CCDDBRecord& record)
{
    cddb::Command command("read", QStringLiteral("cddb+read+%1+%2").arg(category, DiscIdText(discId)));
    command.mode = cddb::kLineOrList;  // a refusal ("401 ... No such CD entry") is one line and no record
    // Setting the category makes BuildRequest check it with IsValidCategory before anything is
    // sent.
    command.category = category;
    QString body;
    if (!Exchange(command, site, body) || !ParseRecordBody(body, record))
        return false;
    // The computed id wins: the record is stored under the id that was asked for.
    if (record.discId != discId) {
        Report(QStringLiteral("Returned DiscID from CDDB read (%1) is different than the computed value (%2), "
                              "using the computed value\n")
                   .arg(record.discId, 0, 16)
                   .arg(discId, 0, 16));
        record.discId = discId;
    }
    return true;
}

bool CCDDB::ParseRecordBody(const QString& body, CCDDBRecord& record)
{
    m_lastCommandResponse = body;
    // A refusal code returns false without an error of its own, so GetFailureText quotes the
    // server's line from m_lastCommandResponse.
    if (!cddb::IsListCode(cddb::ResponseCode(body)))
        return false;
    const QString text = cddb::AfterFirstLine(body);
    if (text.isEmpty()) {
        SetAnswerError(QStringLiteral("CDDB server failed to return a valid xmcd record\n"));
        return false;
    }
    // The body stays in m_lastCommandResponse if the record itself cannot be parsed.
    if (!ParseRecordBodyHelper(text, record))
        return false;
    m_lastCommandResponse.clear();
    return true;
}

bool CCDDB::Categories(const CCDDBSite& site, QStringList& categories)
{
    QString body;
    return Exchange({"categories", QStringLiteral("cddb+lscat")}, site, body) && ParseCategoriesBody(body, categories);
}

bool CCDDB::ParseCategoriesBody(const QString& body, QStringList& categories)
{
    m_lastCommandResponse = body;
    if (!cddb::IsListCode(cddb::ResponseCode(body))) {
        SetAnswerError(QStringLiteral("CDDB server failed to return a valid response code to the categories command\n"));
        return false;
    }
    // Every line after the code line becomes one category, unfiltered.
    categories = cddb::SplitLines(cddb::AfterFirstLine(body));
    return true;
}

bool CCDDB::MessageOfTheDay(QString& text, const QString& host, const QString& path, int port)
{
    // Note that this overload takes the text first, unlike the site overload.
    return MessageOfTheDay(RetrievalSite(host, path, port), text);
}

bool CCDDB::MessageOfTheDay(const CCDDBSite& site, QString& text)
{
    QString body;
    return Exchange({"motd", QStringLiteral("motd")}, site, body) && ParseMessageOfTheDayBody(body, text);
}

bool CCDDB::ParseMessageOfTheDayBody(const QString& body, QString& text)
{
    m_lastCommandResponse = body;
    const QString rest = cddb::AfterFirstLine(body);
    // An empty message fails without an error text; the body is then kept for GetFailureText.
    if (!cddb::IsListCode(cddb::ResponseCode(body)) || rest.isEmpty())
        return false;
    text = rest;
    m_lastCommandResponse.clear();
    return true;
}

bool CCDDB::Status(const CCDDBSite& site, CCDDBStatus& status)
{
    QString body;
    return Exchange({"stat", QStringLiteral("stat")}, site, body) && ParseStatusBody(body, status);
}

bool CCDDB::ParseStatusBody(const QString& body, CCDDBStatus& status)
{
    m_lastCommandResponse = body;
    if (!cddb::IsListCode(cddb::ResponseCode(body)))
        return false;
    // Only the lists are reset here. A numeric or flag field keeps its earlier value unless its
    // key appears in the answer.
    status.categories.clear();
    status.categoryEntries.clear();
    status.pendingSites.clear();
    status.pendingTransmissions.clear();

    struct NumberKey {
        const char16_t* key;
        int CCDDBStatus::*field;
    };
    // Each key maps to a member pointer; a value that does not parse as a number stores 0.
    static const NumberKey numbers[] = {
        {u"current proto", &CCDDBStatus::currentProtocol}, {u"max proto", &CCDDBStatus::maxProtocol},
        {u"current users", &CCDDBStatus::currentUsers},    {u"max users", &CCDDBStatus::maxUsers},
        {u"Database entries", &CCDDBStatus::databaseEntries},
    };
    struct FlagKey {
        const char16_t* key;
        bool CCDDBStatus::*field;
        const char* name;
    };
    static const FlagKey flags[] = {
        {u"gets", &CCDDBStatus::gets, "gets"},           {u"updates", &CCDDBStatus::updates, "updates"},
        {u"posting", &CCDDBStatus::posting, "posting"},  {u"quotes", &CCDDBStatus::quotes, "quotes"},
        {u"strip ext", &CCDDBStatus::stripExtended, "strip extended"},
    };

    // The code line and the line after it are skipped before the key lines are read.
    const QStringList lines = cddb::SplitLines(body).mid(2);
    QStringList* listNames = nullptr;
    QList<int>* listCounts = nullptr;
    for (const QString& line : lines) {
        QString key;
        QString value;
        // A list's lines begin with a blank; the first line that does not ends the list and is read as a key line.
        if (listNames && line.startsWith(u' ')) {
            if (!SplitKeyLine(line, key, value))
                break;
            listNames->append(key);
            listCounts->append(value.toInt());
            continue;
        }
        listNames = nullptr;
        listCounts = nullptr;
        // The two list headers are matched before SplitKeyLine because their colon ends the line,
        // which SplitKeyLine would refuse, and that would stop the parse.
        if (line == u"Database entries by category:") {
            listNames = &status.categories;
            listCounts = &status.categoryEntries;
            continue;
        }
        if (line == u"Pending File transmissions:") {
            listNames = &status.pendingSites;
            listCounts = &status.pendingTransmissions;
            continue;
        }
        // The first line that is not "key: value" ends parsing; the fields read so far are kept
        // and the result is true.
        if (!SplitKeyLine(line, key, value))
            break;
        for (const NumberKey& number : numbers) {
            if (key == QStringView(number.key))
                status.*number.field = value.toInt();
        }
        for (const FlagKey& flag : flags) {
            if (key != QStringView(flag.key))
                continue;
            // Any other flag value reports a bad answer and leaves the field as it was. Parsing
            // goes on, and the result is still true.
            if (value == u"yes" || value == u"no") {
                status.*flag.field = value == u"yes";
            } else {
                SetAnswerError(QStringLiteral("CDDB server failed to return a valid %1 response to the stat "
                                                    "command\n")
                                         .arg(QLatin1String(flag.name)));
            }
        }
    }
    m_lastCommandResponse.clear();
    return true;
}

bool CCDDB::Submit(const CCDDBSite& site, const QString& category, const QString& email, const CCDDBRecord& record,
                   const QString& note, bool submit)
{
    cddb::Command command("submit", QString());
    command.mode = cddb::kSubmitAnswer;
    command.category = category;
    // Email and note are checked for printable ASCII by BuildRequest, and the category with
    // IsValidCategory.
    command.headerValues = QStringList{email, note};
    // "Submit-Mode: test" asks the server only to check the entry; "submit" asks it to store the
    // entry.
    command.headers = "Category: " + category.toLatin1() + "\r\nDiscid: " + DiscIdText(record.discId).toLatin1() +
                      "\r\nUser-Email: " + email.toLatin1() + "\r\nSubmit-Mode: " + (submit ? "submit" : "test") +
                      "\r\nX-Cddbd-Note: " + note.toLatin1() + "\r\n";
    command.body = EncodeSubmitText(FormSubmitBody(record));
    QString body;
    return Exchange(command, site, body) && ParseSubmitBody(body);
}

bool CCDDB::ParseSubmitBody(const QString& body)
{
    m_lastCommandResponse = body;
    const int code = cddb::ResponseCode(body);
    // Only codes 200 to 209 count as accepted; any other answer stays in m_lastCommandResponse for
    // GetFailureText.
    if (code < 200 || code > 209)
        return false;
    m_lastCommandResponse.clear();
    return true;
}
