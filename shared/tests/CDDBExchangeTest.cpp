/*
 * Checks the bytes the CDDB client exchanges with a server and how a command ends. Requests are
 * compared byte for byte with what a CFakeCDDBServer received, directly or as a proxy. Answers
 * arrive whole, in pieces, slowly or not at all, to test reading, time-outs and aborts. Other
 * tests cover cancellation silencing reports, unreachable hosts, the answer size limit, and
 * refusing values with line breaks or path parts before anything is sent.
 */
#include "CDDBTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <type_traits>

namespace {

// The hello part a default test client appends to every GET request.
const QByteArray kHello = "hello=tester+box+MfcCDDB+1.27&proto=5";

const QList<CCDDBTrackPosition> kTwoTracks = {At(0, 2), At(3, 30, 40), At(7, 0)};

// A full read answer for two tracks, ending with the "." line.
const QByteArray kRecord = "210 rock 0501a202 CD database entry follows (until terminating `.')\r\n"
                           "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t15790\r\n#\r\n"
                           "# Disc length: 420 seconds\r\n#\r\n# Revision: 2\r\n# Submitted via: tagger 2.0\r\n#\r\n"
                           "DISCID=0501a202\r\nDTITLE=Band / Album\r\nDYEAR=1999\r\nDGENRE=Rock\r\n"
                           "TTITLE0=One\r\nTTITLE1=Two\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n.\r\n";

// The fields show escaping in the submitted body: a non-ASCII title, a tab in a track title and
// empty extended data.
CCDDBRecord SubmittedRecord()
{
    CCDDBRecord record;
    record.trackFrameOffsets = {150, 15790};
    record.discLength = 420;
    record.clientName = QStringLiteral("MfcCDDB");
    record.clientVersion = QStringLiteral("1.27");
    record.clientComment = QStringLiteral("note");
    record.discId = 0x0501a202;
    record.title = QStringLiteral("Alb\u00fcm");
    record.trackTitles = QStringList{QStringLiteral("One\tTab"), QStringLiteral("Two")};
    record.extendedTrackData = QStringList{QString(), QString()};
    record.genre = QStringLiteral("Rock");
    return record;
}

// Uses the overload that takes host, path and port separately.
bool AskSites(CTestCDDB& client, const CCDDBSite& site)
{
    QList<CCDDBSite> sites;
    return client.Sites(sites, site.host, site.path, site.port);
}

bool AskQuery(CTestCDDB& client, const CCDDBSite& site)
{
    QList<CCDDBQueryResult> results;
    return client.Query(site, 0x0501a202, kTwoTracks, results);
}

bool AskRead(CTestCDDB& client, const CCDDBSite& site)
{
    CCDDBRecord record;
    return client.Read(site, 0x0501a202, QStringLiteral("rock"), record);
}

// A client whose user cancels each command just after its answer has come, or never.
class CCancellingClient : public CTestCDDB {
public:
    explicit CCancellingClient(bool cancels) : m_cancels(cancels) { SetAbortFlag(&m_abort); }

protected:
    // The answer has already arrived when the abort is raised, so the cancellation falls between
    // reading the answer and handling it.
    bool ReadResponse(CHTTPSocket& socket, const QByteArray& terminator, QByteArray& response, int growBy,
                      int mode) override
    {
        const bool read = CTestCDDB::ReadResponse(socket, terminator, response, growBy, mode);
        m_abort = m_cancels;
        return read;
    }

private:
    bool m_cancels;
    std::atomic<bool> m_abort = false;
};

}  // namespace

TEST(CDDBExchangeTest, SendsExactRequestBytes)
{
    struct Case {
        const char* name;
        QByteArray answer;
        std::function<bool(CTestCDDB&, const CCDDBSite&)> command;
        QByteArray request;
    };
    // Every GET command shares the path, the hello and the HTTP/1.0 Host header.
    const QByteArray head = "GET /~cddb/cddb.cgi?cmd=";
    const QByteArray tail = "&" + kHello + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // At the default protocol the title goes out as one Latin-1 byte, the tab as \t and the
    // revision as 0, with the client's name, version and comment on the Submitted via line; the
    // body ends after PLAYORDER= without a CRLF.
    const QByteArray submitBody =
        "# xmcd\r\n#\r\n# Track frame offsets:\r\n# 150\r\n# 15790\r\n#\r\n# Disc length: 420 seconds\r\n#\r\n"
        "#\r\n# Revision: 0\r\n# Submitted via: MfcCDDB 1.27 note\r\n#\r\nDISCID=0501a202\r\nDTITLE=Alb\xfcm\r\n"
        "DYEAR=\r\nDGENRE=Rock\r\nTTITLE0=One\\tTab\r\nTTITLE1=Two\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=";
    // The query carries the disc id, the track count, each track's start frame (0:02 is 150,
    // 3:30:40 is 15790) and the length in seconds taken from the 7:00 lead-out.
    const Case cases[] = {
        {"sites", "210 OK, site information follows\r\n.\r\n", AskSites, head + "sites" + tail},
        {"query", "202 No match for disc ID 0501a202.\r\n", AskQuery,
         head + "cddb+query+0501a202+2+150+15790+420" + tail},
        {"read", kRecord, AskRead, head + "cddb+read+rock+0501a202" + tail},
        {"categories", "210 OK, category list follows\r\nrock\r\n.\r\n",
         [](CTestCDDB& client, const CCDDBSite& site) {
             QStringList categories;
             return client.Categories(site, categories);
         },
         head + "cddb+lscat" + tail},
        {"motd", "210 Last modified: today\r\nHello\r\n.\r\n",
         [](CTestCDDB& client, const CCDDBSite& site) {
             QString text;
             return client.MessageOfTheDay(text, site.host, site.path, site.port);
         },
         head + "motd" + tail},
        {"stat", "210 OK, status information follows\r\nServer status:\r\n.\r\n",
         [](CTestCDDB& client, const CCDDBSite& site) {
             CCDDBStatus status;
             return client.Status(site, status);
         },
         head + "stat" + tail},
        {"submit", "200 OK, submission has been sent.\r\n",
         [](CTestCDDB& client, const CCDDBSite& site) {
             // A submission goes by POST to its own script; false asks for Submit-Mode: test, and
             // the note becomes X-Cddbd-Note.
             CCDDBSite submitSite(false);
             submitSite.host = site.host;
             submitSite.port = site.port;
             return client.Submit(submitSite, QStringLiteral("rock"), QStringLiteral("me@example.org"),
                                  SubmittedRecord(), QStringLiteral("first try"), false);
         },
         "POST /~cddb/submit.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nCategory: rock\r\nDiscid: 0501a202\r\n"
         "User-Email: me@example.org\r\nSubmit-Mode: test\r\nX-Cddbd-Note: first try\r\nContent-Length: " +
             QByteArray::number(submitBody.size()) + "\r\n\r\n" + submitBody},
    };
    for (const Case& test : cases) {
        CMessageCollector messages;
        CFakeCDDBServer server(WholeAnswer(test.answer));
        CTestCDDB client;
        client.SetTimeout(kGenerousTimeoutMs);
        EXPECT_TRUE(test.command(client, server.Site())) << test.name;
        // The fake server's port is never HTTP's own: the Host header names it.
        QByteArray request = test.request;
        request.replace("Host: 127.0.0.1\r\n", "Host: 127.0.0.1:" + QByteArray::number(server.Port()) + "\r\n");
        EXPECT_EQ(server.Request(), request) << test.name;
    }
}

// Derived clients are deleted through the base class.
static_assert(std::has_virtual_destructor_v<CCDDB>);

// Protocol 6 sends the title as UTF-8, two bytes per character, so Content-Length must count bytes
// and not characters.
TEST(CDDBExchangeTest, ContentLengthCountsTheBytesSent)
{
    CFakeCDDBServer server(WholeAnswer("200 OK, submission has been sent.\r\n"), true);
    CTestCDDB client;
    client.SetTimeout(kGenerousTimeoutMs);
    client.SetCDDBProtocolVersion(6);
    CCDDBSite site(false);
    site.host = server.Site().host;
    site.port = server.Port();
    CCDDBRecord record;
    record.title = QStringLiteral("\u00e9\u00e9\u00e9");
    ASSERT_TRUE(client.Submit(site, QStringLiteral("rock"), QStringLiteral("me@example.org"), record, QString(), true));
    const QByteArray request = server.Request();
    // The body starts after the blank line that ends the headers.
    const qsizetype bodyStart = request.indexOf("\r\n\r\n") + 4;
    EXPECT_TRUE(request.contains("\r\nContent-Length: " + QByteArray::number(request.size() - bodyStart) + "\r\n"));
    EXPECT_TRUE(request.contains("DTITLE=\xc3\xa9\xc3\xa9\xc3\xa9\r\n"));
}

// Through a proxy the server's name and port go into the request's target and its Host header; port 80 is not named.
TEST(CDDBExchangeTest, GoesThroughAProxyWithItsHeader)
{
    const struct {
        bool withUser;
        int port;
        QByteArray server;
    } cases[] = {
        {false, 80, "cddb.example.org"},
        {true, 80, "cddb.example.org"},
        {false, 8880, "cddb.example.org:8880"},
    };
    for (const auto& c : cases) {
        CFakeCDDBServer proxy(WholeAnswer("210 OK\r\n.\r\n"));
        CTestCDDB client;
        client.SetTimeout(kGenerousTimeoutMs);
        // The fake server plays the proxy, so it receives the request meant for the site.
        client.SetProxyDetails(QStringLiteral("127.0.0.1"), proxy.Port(),
                               c.withUser ? QStringLiteral("user") : QString(), QStringLiteral("pass"));
        CCDDBSite site;
        site.host = QStringLiteral("cddb.example.org");
        site.port = c.port;
        QList<CCDDBSite> sites;
        EXPECT_TRUE(client.Sites(sites, site));
        // With a user name, the Basic credentials header comes before Host; port 80 stays out of
        // both the target and Host, while 8880 appears in both.
        const QByteArray header = (c.withUser ? "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nHost: " : "Host: ") + c.server;
        EXPECT_EQ(proxy.Request(), "GET http://" + c.server + "/~cddb/cddb.cgi?cmd=sites&" + kHello +
                                       " HTTP/1.0\r\n" + header + "\r\n\r\n");
    }
}

TEST(CDDBExchangeTest, HelloKeepsOnlyAsciiLettersAndDigits)
{
    CTestCDDB client;
    client.userName = QStringLiteral("jo.doe \u00fc");
    client.hostName.clear();
    client.SetProductName(QStringLiteral("My App\r\n"));
    client.SetProductVersion(QStringLiteral("2.0-b"));
    client.SetCDDBProtocolVersion(6);
    // Every other character becomes _: the dot, the blank and the umlaut in the user name, the
    // blank, CR and LF in the product name, and the hyphen in the version, which keeps its dot; an
    // empty host name becomes Unknown.
    EXPECT_EQ(client.GetHelloCommand(), QStringLiteral("hello=jo_doe__+Unknown+My_App__+2.0_b&proto=6"));
}

TEST(CDDBExchangeTest, ReadsAnswersThatArriveInPiecesAndSlowly)
{
    CMessageCollector messages;
    {
        // A one-line answer split inside its line: the read waits for the line end.
        CFakeCDDBServer server({{"HTTP/1.0 200 OK\r\n\r", 0}, {"\n200 ro", 50}, {"ck 0501a202 Band / Al", 50},
                                {"bum\r\n", 50}},
                               true);
        CTestCDDB client;
        client.SetTimeout(kGenerousTimeoutMs);
        QList<CCDDBQueryResult> results;
        // Both the header's blank line and the status line are split between pieces, and the
        // answer ends only at its final CRLF.
        ASSERT_TRUE(client.Query(server.Site(), 0x0501a202, kTwoTracks, results));
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.at(0).category, QStringLiteral("rock"));
        EXPECT_EQ(results.at(0).discId, 0x0501a202u);
        EXPECT_EQ(results.at(0).artist, QStringLiteral("Band"));
        EXPECT_EQ(results.at(0).title, QStringLiteral("Album"));
        EXPECT_TRUE(client.GetLastCommandResponse().isEmpty());
    }
    {
        // A record larger than one growth step, with the terminator split across pieces.
        QByteArray record = kRecord;
        record.replace("EXTD=\r\n", "EXTD=" + QByteArray(9000, 'x') + "\r\n");
        // The last three bytes, the closing ".\r\n", come later in a piece of their own.
        const qsizetype cut = record.size() - 3;
        CFakeCDDBServer server({{HttpAnswer(record.left(cut)), 0}, {record.mid(cut), 80}}, true);
        CTestCDDB client;
        client.SetTimeout(kGenerousTimeoutMs);
        CCDDBRecord parsed;
        ASSERT_TRUE(client.Read(server.Site(), 0x0501a202, QStringLiteral("rock"), parsed));
        EXPECT_EQ(parsed.extendedData.size(), 9000);
        EXPECT_EQ(parsed.trackTitles, QStringList({QStringLiteral("One"), QStringLiteral("Two")}));
    }
    // Neither answer is reported.
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST(CDDBExchangeTest, SilenceAndTricklingEndWithTimeOut)
{
    struct Case {
        const char* name;
        QList<CFakeCDDBServer::Piece> answer;
        QString kept;
        uint32_t timeoutMs;
    };
    const Case cases[] = {
        {"silent", {}, QString(), 300},
        // The time-out leaves the first bytes time to arrive however busy the machine, and then runs out.
        {"partial", {{"HTTP/1.0 200 OK\r\n\r\n210 rock", 0}}, QStringLiteral("HTTP/1.0 200 OK\r\n\r\n210 rock"),
         2000},
        // Each byte comes well within the time-out; the whole command is bounded all the same.
        {"trickle", TrickleAnswer(HttpAnswer("210 OK, site information follows\r\n"), 40, 50), QString(), 300},
    };
    for (const Case& test : cases) {
        CMessageCollector messages;
        CFakeCDDBServer server(test.answer, true);
        CTestCDDB client;
        client.SetTimeout(test.timeoutMs);
        QList<CCDDBSite> sites;
        EXPECT_FALSE(client.Sites(sites, server.Site())) << test.name;
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_TIMED_OUT) << test.name;
        EXPECT_FALSE(client.GetErrorMessage().isEmpty());
        // What arrived is no answer of the server's to name as the reason.
        EXPECT_EQ(client.GetFailureText(), client.GetErrorMessage()) << test.name;
        // Only the partial case names text to keep; a null QString skips the check.
        if (!test.kept.isNull()) {
            EXPECT_EQ(client.GetLastCommandResponse(), test.kept) << test.name;
        }
        // Each case reports the same single message.
        EXPECT_EQ(messages.texts, QStringList(QStringLiteral("CDDB server did not respond correctly to the sites "
                                                             "command\n")))
            << test.name;
    }
}

TEST(CDDBExchangeTest, AnAbortEndsTheCommandAtOnce)
{
    const std::pair<const char*, QList<CFakeCDDBServer::Piece>> cases[] = {
        {"silent", {}}, {"trickle", TrickleAnswer("HTTP/1.0 200 OK\r\n\r\n210 OK\r\n", 600, 100)}};
    for (const auto& [name, answer] : cases) {
        CMessageCollector messages;
        CFakeCDDBServer server(answer, true);
        std::atomic<bool> abort = false;
        CTestCDDB client;
        // Without the abort the command would end only at its time-out, with another error.
        client.SetTimeout(kGenerousTimeoutMs);
        client.SetAbortFlag(&abort);
        // Raises the abort only once the server has the request, so the client is already waiting
        // for an answer.
        std::thread user([&] {
            server.WaitForRequests(1);
            abort = true;
        });
        QList<CCDDBSite> sites;
        EXPECT_FALSE(client.Sites(sites, server.Site())) << name;
        user.join();
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_CANCELLED) << name;
        EXPECT_FALSE(client.GetErrorMessage().isEmpty());
        // Aborting closes the connection the server held open.
        EXPECT_TRUE(server.ClientClosed()) << name;
        // Later commands fail without a connection; nothing is reported, the user asked for it.
        EXPECT_FALSE(client.Sites(sites, server.Site())) << name;
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_CANCELLED) << name;
        EXPECT_TRUE(messages.texts.isEmpty()) << name;
    }
}

// An answer that came just before the user cancelled is not reported either: the user asked for the end, and the
// sender would wait for the user-interface thread to take the report.
TEST(CDDBExchangeTest, SaysNothingAboutAnAnswerOnceCancelled)
{
    // A record for another disc id, which is reported when the user does not cancel.
    QByteArray otherDiscId = kRecord;
    otherDiscId.replace("DISCID=0501a202", "DISCID=0501a2ff");
    const struct {
        const char* name;
        QByteArray answer;
        bool (*command)(CTestCDDB&, const CCDDBSite&);
    } cases[] = {
        {"no match", "202 No match for disc ID 0501a202.\r\n", AskQuery},
        {"other disc id", otherDiscId, AskRead},
        {"bad answer", "500 Command syntax error\r\n", AskSites},
    };
    for (const auto& test : cases) {
        for (const bool cancels : {false, true}) {
            CMessageCollector messages;
            CFakeCDDBServer server(WholeAnswer(test.answer));
            CCancellingClient client(cancels);
            client.SetTimeout(kGenerousTimeoutMs);
            test.command(client, server.Site());
            // Each answer yields one report when the user does not cancel and none when the abort
            // follows it.
            EXPECT_EQ(messages.texts.size(), cancels ? 0 : 1) << test.name << (cancels ? " cancelled" : "");
        }
    }
}

// The host name's lookup is one of the waits an abort ends: a slow name server never keeps a cancelled command.
TEST(CDDBExchangeTest, AnAbortEndsTheHostNameLookUp)
{
    for (const bool aborted : {true, false}) {
        // With aborted true the flag is set before the lookup starts, so the lookup ends as
        // cancelled rather than as an unresolved name.
        std::atomic<bool> abort = aborted;
        CHTTPSocket socket;
        socket.SetAbortFlag(&abort);
        ASSERT_TRUE(socket.Create());
        // The name never resolves, so the connect fails either way; only the error code tells the
        // two cases apart.
        EXPECT_FALSE(socket.Connect(QStringLiteral("no-such-host.invalid"), 80, kGenerousTimeoutMs));
        // The thread's CDDB error, which every client reports; the name does not resolve when it is looked up.
        EXPECT_EQ(CTestCDDB().GetLastError(), aborted ? QZ_CDDB_CANCELLED : QZ_CDDB_INVALID_ARGUMENT);
    }
}

TEST(CDDBExchangeTest, ReportsHostsItCannotReach)
{
    CMessageCollector messages;
    CTestCDDB client;
    client.SetTimeout(kGenerousTimeoutMs);
    CCDDBSite site;
    site.host = QStringLiteral("no-such-host.invalid");
    QList<CCDDBSite> sites;
    EXPECT_FALSE(client.Sites(sites, site));
    // An unresolvable name fails as QZ_CDDB_INVALID_ARGUMENT.
    EXPECT_EQ(client.GetLastError(), QZ_CDDB_INVALID_ARGUMENT);

    // A port where nobody listens: a server that was just closed.
    int closedPort = 0;
    {
        // A server with no answer; leaving the block closes it, so its port then refuses
        // connections.
        CFakeCDDBServer server(QList<CFakeCDDBServer::Piece>{});
        closedPort = server.Port();
        CHTTPSocket wake;
        ASSERT_TRUE(wake.Create());
        ASSERT_TRUE(wake.Connect(QStringLiteral("127.0.0.1"), closedPort, kGenerousTimeoutMs));
    }
    site.host = QStringLiteral("127.0.0.1");
    site.port = closedPort;
    EXPECT_FALSE(client.Sites(sites, site));
    // A refused connect reports the system's ECONNREFUSED code as the last error.
    EXPECT_EQ(client.GetLastError(), static_cast<uint32_t>(ECONNREFUSED));

    ASSERT_EQ(messages.texts.size(), 2);
    // Each report names the host and the error code, and both come at information level.
    EXPECT_TRUE(messages.texts.at(0).startsWith(
        QStringLiteral("Could not connect to the CDDB HTTP server no-such-host.invalid, GetLastError:10022, ")));
    EXPECT_TRUE(messages.texts.at(1).startsWith(QStringLiteral("Could not connect to the CDDB HTTP server 127.0.0.1, "
                                                               "GetLastError:%1, ")
                                                    .arg(ECONNREFUSED)));
    EXPECT_TRUE(messages.allAreInformation);
}

TEST(CDDBExchangeTest, RefusesAnAnswerPastOneMebibyte)
{
    // 1100 * 1024 = 1126400 bytes, past the 1048576 of one mebibyte, so the answer is refused as
    // QZ_CDDB_BAD_ANSWER.
    CFakeCDDBServer server({{HttpAnswer("210 OK\r\n" + QByteArray(1100 * 1024, 'a')), 0}}, true);
    CTestCDDB client;
    client.SetTimeout(kGenerousTimeoutMs);
    QStringList categories;
    EXPECT_FALSE(client.Categories(server.Site(), categories));
    EXPECT_EQ(client.GetLastError(), QZ_CDDB_BAD_ANSWER);
}

TEST(CDDBExchangeTest, RefusesValuesThatWouldChangeTheRequest)
{
    CMessageCollector messages;
    CTestCDDB client;
    CCDDBSite site;
    site.host = QStringLiteral("127.0.0.1");
    site.port = 1;  // never contacted
    CCDDBRecord record;
    // A CR or LF in the category, e-mail or proxy user, or a path part in the category, is refused
    // before any connection, each time with one report starting "The CDDB "; only the first
    // refusal's error code is checked.
    EXPECT_FALSE(client.Read(site, 1, QStringLiteral("rock\r\nX-Injected: 1"), record));
    EXPECT_EQ(client.GetLastError(), QZ_CDDB_INVALID_ARGUMENT);
    EXPECT_FALSE(client.Read(site, 1, QStringLiteral("../rock"), record));
    EXPECT_FALSE(client.Submit(site, QStringLiteral("rock"), QStringLiteral("me@example.org\r\nX: 1"), record,
                               QString(), true));
    client.SetProxyDetails(QStringLiteral("127.0.0.1"), 1, QStringLiteral("user\n"), QStringLiteral("pass"));
    QList<CCDDBSite> sites;
    EXPECT_FALSE(client.Sites(sites, site));
    QList<CCDDBQueryResult> results;
    // The bad proxy user set above also makes this query fail.
    EXPECT_FALSE(client.Query(site, 1, {At(0, 2)}, results));
    EXPECT_EQ(messages.texts.size(), 5);
    for (const QString& text : messages.texts)
        EXPECT_TRUE(text.startsWith(QStringLiteral("The CDDB "))) << text.toStdString();
}
