#include "qzshared/CDDBServerSetting.h"

#include <gtest/gtest.h>

namespace {

// What the host and port fields are read as. A host that is taken goes into the request's Host header, so a line
// break must never pass; a refusal says why, and never shows what was typed before an "@" (it may be a password).
TEST(CddbServerSettingTest, HostFieldTakesExactlyWhatAHostCanBe)
{
    const struct {
        const char* host;  // typed into the host field, the port field holding "80"
        const char* takenHost;  // nullptr: refused
        int takenPort;
        const char* reasonPart;  // a part of the refusal
    } cases[] = {
        {"gnudb.gnudb.org", "gnudb.gnudb.org", 80, nullptr},
        {"gnudb.org.", "gnudb.org.", 80, nullptr},
        {"gnudb.org.:8880", "gnudb.org.", 8880, nullptr},
        {"192.168.1.5", "192.168.1.5", 80, nullptr},
        {"0.0.0.0:8080", "0.0.0.0", 8080, nullptr},
        {"255.255.255.255", "255.255.255.255", 80, nullptr},
        {"localhost", "localhost", 80, nullptr},
        {"a\n.b", nullptr, 0, "control character"},
        {"abc\n.example.org:8080", nullptr, 0, "control character"},
        {"abc.example.org\r:8080", nullptr, 0, "control character"},
        {"ab\tc", nullptr, 0, "control character"},
        {"gnudb.org..", nullptr, 0, "a host is a name or address"},
        {".", nullptr, 0, "a host is a name or address"},
        {"999.1.1.1", nullptr, 0, "four parts from 0 to 255"},
        {"256.0.0.1", nullptr, 0, "four parts from 0 to 255"},
        {"1.2.3", nullptr, 0, "four parts from 0 to 255"},
        {"1.2.3.4.5", nullptr, 0, "four parts from 0 to 255"},
        {"010.0.0.1", nullptr, 0, "four parts from 0 to 255"},
        {"user:pw@proxy:3128", nullptr, 0, "\"...@proxy:3128\" cannot be the CDDB server's host: a user name"},
        {"http://user:secret@gnudb.org/", nullptr, 0, "\"...@gnudb.org/\""},
        {"http://gnudb.org:80/~cddb/cddb.cgi", nullptr, 0, "a web address is not a host"},
        {"[::1]:8080", nullptr, 0, "IPv4 only"},
        {"[2001:db8::1]", nullptr, 0, "IPv4 only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const SCddbServerEntry entry = ParseCddbServer(QString::fromLatin1(c.host), QStringLiteral("80"));
        if (c.takenHost) {
            EXPECT_EQ(entry.problem, QString());
            EXPECT_EQ(entry.host, QLatin1String(c.takenHost));
            EXPECT_EQ(entry.port, c.takenPort);
            EXPECT_TRUE(IsCddbHostName(entry.host));
            continue;
        }
        EXPECT_TRUE(entry.problem.contains(QLatin1String(c.reasonPart))) << entry.problem.toStdString();
        EXPECT_FALSE(entry.problem.contains(QStringLiteral("port:")))  // the port is not blamed
            << entry.problem.toStdString();
        EXPECT_FALSE(entry.problem.contains(QStringLiteral("pw"))) << entry.problem.toStdString();
        EXPECT_FALSE(entry.problem.contains(QStringLiteral("secret"))) << entry.problem.toStdString();
        EXPECT_FALSE(entry.problem.contains(u'\n') || entry.problem.contains(u'\r') || entry.problem.contains(u'\t'));
        EXPECT_FALSE(entry.inPortField);
    }
}

// The stored host passes the same check, so a value written by hand cannot bring a line break into a request.
TEST(CddbServerSettingTest, StoredHostPassesTheSameCheck)
{
    for (const char* host : {"a\n", "a\n.b", "999.1.1.1", "[::1]", "u@h"})
        EXPECT_FALSE(IsCddbHostName(QString::fromLatin1(host))) << host;
    for (const char* host : {"gnudb.org.", "10.0.0.7", "cddb-1.example.org"})
        EXPECT_TRUE(IsCddbHostName(QString::fromLatin1(host))) << host;
}

}  // namespace
