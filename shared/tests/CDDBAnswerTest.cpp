/*
 * Checks how the CDDB client reads each kind of server answer. Every test hands a canned answer to
 * a CFakeCDDBServer, runs one client command against server.Site(), and checks the command's
 * result, the parsed fields, the last error and the exact messages a CMessageCollector caught
 * while it lived. QueryAnswerCodes pairs query status codes with those outcomes in a table. The
 * other tests cover match titles, text encodings, site lines, record reads, categories, the
 * message of the day, submissions and the cutting of long diagnostics.
 */
#include "CDDBTestSupport.h"

#include "qzshared/ErrorMessage.h"

#include <gtest/gtest.h>

namespace {

CCDDBTrackPosition At(int minute, int second)
{
    CCDDBTrackPosition position;
    position.minute = minute;
    position.second = second;
    return position;
}

// Three positions for two tracks: the last one is the lead-out.
const QList<CCDDBTrackPosition> kTwoTracks = {At(0, 2), At(3, 30), At(7, 0)};

// Runs a query against a server answering with body; the read must end on its own for one-line answers.
bool QueryWith(const QByteArray& body, QList<CCDDBQueryResult>& results, CTestCDDB& client)
{
    CFakeCDDBServer server(WholeAnswer(body), true);
    // A generous time-out keeps a slow machine from turning these cases into time-outs.
    client.SetTimeout(kGenerousTimeoutMs);
    return client.Query(server.Site(), 0x0501a202, kTwoTracks, results);
}

}  // namespace

TEST(CDDBAnswerTest, QueryAnswerCodes)
{
    const QString noAlbum = QStringLiteral(
        "CDDB server does not contain the specifed album with DISCID:0501a202 in its database\n");
    const QString badCode = QStringLiteral("CDDB server failed to return a valid query response code\n");
    // One case: the answer body, the expected return, the number of matches, an error to check (0
    // leaves it unchecked) and the exact messages reported.
    struct Case {
        QByteArray body;
        bool result;
        int matches;
        uint32_t error;
        QStringList messages;
    };
    // Malformed lines in a list are dropped and the rest kept: the first 210 list gives two
    // matches from four lines. A list with no usable line fails for 210 but succeeds with no
    // matches for 211. A 200 line without a title fails silently, 202 succeeds with no matches but
    // reports the missing album, and an unknown code such as 403 fails with QZ_CDDB_BAD_ANSWER.
    const Case cases[] = {
        {"200 rock 0501a202 Band / Album\r\n", true, 1, 0, {}},
        {"200 rock\r\n", false, 0, 0, {}},
        {"210 Found exact matches, list follows (until terminating `.')\r\n"
         "rock 0501a202 Band / Album\r\nja/zz 0501a202 Injected\r\nbroken\r\nmisc 0501a203 Untitled\r\n.\r\n",
         true, 2, 0, {}},
        {"210 Found exact matches, list follows (until terminating `.')\r\nbroken\r\n.\r\n", false, 0, 0, {}},
        {"211 Found inexact matches, list follows (until terminating `.')\r\nrock 0501a202 A / B\r\nbroken\r\n"
         "misc 0501a2ff C\r\n.\r\n",
         true, 2, 0, {}},
        {"211 Found inexact matches, list follows (until terminating `.')\r\nbroken\r\n.\r\n", true, 0, 0, {}},
        {"202 No match for disc ID 0501a202.\r\n", true, 0, 0, {noAlbum}},
        {"403 Database entry is corrupt.\r\n", false, 0, QZ_CDDB_BAD_ANSWER, {badCode}},
    };
    for (const Case& test : cases) {
        CMessageCollector messages;
        CTestCDDB client;
        // Starting with one stale element checks that Query replaces the list instead of appending
        // to it.
        QList<CCDDBQueryResult> results{CCDDBQueryResult()};
        EXPECT_EQ(QueryWith(test.body, results, client), test.result) << test.body.constData();
        EXPECT_EQ(results.size(), test.matches) << test.body.constData();
        // Only a 211 answer offers close matches.
        for (const CCDDBQueryResult& result : results)
            EXPECT_EQ(result.exact, !test.body.startsWith("211")) << test.body.constData();
        if (test.error != 0) {
            EXPECT_EQ(client.GetLastError(), test.error);
        }
        // Compared in full, so an extra or missing report also fails the case.
        EXPECT_EQ(messages.texts, test.messages) << test.body.constData();
    }
}

// A title without the " / " separator leaves the artist empty and keeps the whole title, trailing
// blank included, while "A/B" without blanks still splits. The disc id is read as hexadecimal.
TEST(CDDBAnswerTest, QueryMatchWithoutArtistKeepsTheWholeTitle)
{
    CTestCDDB client;
    QList<CCDDBQueryResult> results;
    ASSERT_TRUE(QueryWith("210 list\r\nmisc ffffffff Just a title \r\nrock 1 A/B\r\n.\r\n", results, client));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).discId, 0xffffffffu);
    EXPECT_TRUE(results.at(0).artist.isEmpty());
    EXPECT_EQ(results.at(0).title, QStringLiteral("Just a title "));
    EXPECT_EQ(results.at(1).artist, QStringLiteral("A"));
    EXPECT_EQ(results.at(1).title, QStringLiteral("B"));
}

TEST(CDDBAnswerTest, AnswersAreUtf8WhenValidElseLatin1)
{
    // The same title sent as UTF-8 bytes and as a single Latin-1 byte must decode to the same
    // string.
    for (const QByteArray& title : {QByteArray("Caf\xc3\xa9"), QByteArray("Caf\xe9")}) {
        CTestCDDB client;
        QList<CCDDBQueryResult> results;
        ASSERT_TRUE(QueryWith("200 rock 0501a202 Band / " + title + "\r\n", results, client));
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.at(0).title, QStringLiteral("Caf\u00e9"));
    }
}

TEST(CDDBAnswerTest, SitesAnswer)
{
    CMessageCollector messages;
    CTestCDDB client;
    client.SetTimeout(kGenerousTimeoutMs);
    {
        // Only the first two of five lines are kept: the cddbp site, the bad hemisphere letter and
        // the line without a description are dropped. A bare LF ends a line like CRLF, and the
        // protocol name is matched in any case.
        CFakeCDDBServer server(WholeAnswer("210 OK, site information follows (until terminating `.')\r\n"
                                           "cddb.example.org http 80 /~cddb/cddb.cgi N037.23 W122.01 Main site, CA\n"
                                           "mirror.example.org HTTP 8080 /cgi S033.52 E151.12 Mirror\r\n"
                                           "ftp.example.org cddbp 888 - N000.00 E000.00 Not http\r\n"
                                           "bad.example.org http 80 /cgi X037.23 W122.01 Bad latitude\r\n"
                                           "nodesc.example.org http 80 /cgi N037.23 W122.01\r\n.\r\n"));
        QList<CCDDBSite> sites{CCDDBSite()};
        ASSERT_TRUE(client.Sites(sites, server.Site()));
        ASSERT_EQ(sites.size(), 2);
        EXPECT_EQ(sites.at(0).host, QStringLiteral("cddb.example.org"));
        EXPECT_EQ(sites.at(0).port, 80);
        EXPECT_TRUE(sites.at(0).north);
        // Coordinates become minutes: N037.23 is 37 * 60 + 23 = 2243, with the hemisphere letter
        // held in north or east.
        EXPECT_EQ(sites.at(0).latitude, 37 * 60 + 23);
        EXPECT_FALSE(sites.at(0).east);
        EXPECT_EQ(sites.at(0).longitude, 122 * 60 + 1);
        EXPECT_EQ(sites.at(0).description, QStringLiteral("Main site, CA"));
        EXPECT_EQ(sites.at(1).port, 8080);
        EXPECT_FALSE(sites.at(1).north);
        EXPECT_TRUE(sites.at(1).east);
        EXPECT_EQ(sites.at(1).path, QStringLiteral("/cgi"));
    }
    {
        // A 401 fails with QZ_CDDB_BAD_ANSWER and keeps its status line, without the CRLF, as the
        // last command response.
        CFakeCDDBServer server(WholeAnswer("401 No site information available.\r\n.\r\n"));
        QList<CCDDBSite> sites;
        EXPECT_FALSE(client.Sites(sites, server.Site()));
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_BAD_ANSWER);
        EXPECT_EQ(client.GetLastCommandResponse(), QStringLiteral("401 No site information available."));
    }
    // Only the 401 is reported; the dropped site lines raise nothing.
    EXPECT_EQ(messages.texts, QStringList(QStringLiteral("CDDB server failed to return a valid sites response code\n")));
}

TEST(CDDBAnswerTest, ReadAnswer)
{
    // Its DISCID differs from the one asked for, which the client reports and then overrides with
    // the computed value.
    const QByteArray record = "# xmcd\r\n# Track frame offsets:\r\n# 150\r\n# Disc length: 420 seconds\r\n"
                              "# Submitted via: tagger 2.0\r\nDISCID=0501a203\r\nDTITLE=Band / Album\r\n"
                              "TTITLE0=One\r\nEXTT0=\r\n";
    CMessageCollector messages;
    CTestCDDB client;
    client.SetTimeout(kGenerousTimeoutMs);
    {
        CFakeCDDBServer server(WholeAnswer("210 rock 0501a202 CD database entry follows\r\n" + record + ".\r\n"));
        CCDDBRecord parsed;
        ASSERT_TRUE(client.Read(server.Site(), 0x0501a202, QStringLiteral("rock"), parsed));
        EXPECT_EQ(parsed.discId, 0x0501a202u);
        // A successful read leaves no last command response.
        EXPECT_TRUE(client.GetLastCommandResponse().isEmpty());
    }
    // A refusal, with or without the terminator and while the server keeps the connection open, ends the read at
    // once and is the reason given.
    for (const QByteArray& terminator : {QByteArray(".\r\n"), QByteArray()}) {
        CFakeCDDBServer server(WholeAnswer("401 rock 0501a202 No such CD entry in database.\r\n" + terminator), true);
        CCDDBRecord parsed;
        EXPECT_FALSE(client.Read(server.Site(), 0x0501a202, QStringLiteral("rock"), parsed));
        EXPECT_EQ(client.GetFailureText(), QStringLiteral("401 rock 0501a202 No such CD entry in database."));
        // The client itself closes the connection the server held open.
        EXPECT_TRUE(server.ClientClosed());
    }
    {
        // A 210 followed at once by the terminator is no record: the read fails with
        // QZ_CDDB_BAD_ANSWER and a generic reason.
        CFakeCDDBServer server(WholeAnswer("210 rock 0501a202 CD database entry follows\r\n.\r\n"));
        CCDDBRecord parsed;
        EXPECT_FALSE(client.Read(server.Site(), 0x0501a202, QStringLiteral("rock"), parsed));
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_BAD_ANSWER);
        EXPECT_EQ(client.GetFailureText(), QStringLiteral("the server's answer could not be read"));
    }
    // Only the disc id warning and the empty record are reported, in that order; the refusals add
    // nothing.
    EXPECT_EQ(messages.texts,
              QStringList({QStringLiteral("Returned DiscID from CDDB read (501a203) is different than the computed "
                                          "value (501a202), using the computed value\n"),
                           QStringLiteral("CDDB server failed to return a valid xmcd record\n")}));
}

TEST(CDDBAnswerTest, CategoriesMessageOfTheDayAndSubmissionAnswers)
{
    CMessageCollector messages;
    CTestCDDB client;
    client.SetTimeout(kGenerousTimeoutMs);
    {
        CFakeCDDBServer server(WholeAnswer("210 OK, category list follows\r\nblues\r\nrock\r\n.\r\n"));
        QStringList categories;
        ASSERT_TRUE(client.Categories(server.Site(), categories));
        EXPECT_EQ(categories, QStringList({QStringLiteral("blues"), QStringLiteral("rock")}));
    }
    {
        CFakeCDDBServer server(WholeAnswer("500 Unrecognized command.\r\n.\r\n"));
        QStringList categories;
        EXPECT_FALSE(client.Categories(server.Site(), categories));
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_BAD_ANSWER);
    }
    {
        // The message of the day is the lines after the status, joined with CRLF and without the
        // terminator; an empty one fails without a report.
        CFakeCDDBServer server(WholeAnswer("210 Last modified: 05/31/96 06:31:14 MOTD follows\r\nLine 1\r\nLine 2\r\n"
                                           ".\r\n"));
        QString text;
        ASSERT_TRUE(client.MessageOfTheDay(server.Site(), text));
        EXPECT_EQ(text, QStringLiteral("Line 1\r\nLine 2"));
    }
    {
        CFakeCDDBServer server(WholeAnswer("210 Last modified: 05/31/96 06:31:14 MOTD follows\r\n.\r\n"));
        QString text;
        EXPECT_FALSE(client.MessageOfTheDay(server.Site(), text));
    }
    // The status code decides: 200 is accepted and 501 refused, and with the last argument true
    // the request asks for Submit-Mode: submit.
    for (const auto& [body, accepted] : {std::pair<QByteArray, bool>{"200 OK, submission has been sent.\r\n", true},
                                         std::pair<QByteArray, bool>{"501 Entry rejected: bad DISCID.\r\n", false}}) {
        CFakeCDDBServer server(WholeAnswer(body), true);
        CCDDBSite site(false);
        site.host = server.Site().host;
        site.port = server.Port();
        EXPECT_EQ(client.Submit(site, QStringLiteral("rock"), QStringLiteral("me@example.org"), CCDDBRecord(),
                                QString(), true),
                  accepted);
        EXPECT_TRUE(server.Request().contains("Submit-Mode: submit\r\n"));
    }
    // Of all these answers only the failed categories command is reported.
    EXPECT_EQ(messages.texts, QStringList(QStringLiteral("CDDB server failed to return a valid response code to the "
                                                         "categories command\n")));
}

TEST(CDDBAnswerTest, DiagnosticsAreCutWithoutSplittingACharacter)
{
    // A server's text may put a character outside the BMP across the 512-unit limit.
    CMessageCollector messages;
    // The kept run fills the limit but one unit, so the two-unit character that follows would pass
    // it; the expected message is the run alone, with the character and the tail dropped whole.
    const QString kept(QZ_ERROR_TEXT_MAX - 1, u'a');
    SendCDDBMessage(kept + QString::fromUtf8("\xF0\x9F\x92\xBF") + QStringLiteral("tail"));
    EXPECT_EQ(messages.texts, QStringList(kept));
}
