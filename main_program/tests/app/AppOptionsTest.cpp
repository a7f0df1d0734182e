/*
 * Tests how application options are saved to and loaded from a UTF-16 XML file that starts with a
 * byte-order mark, and how the options dialog shows, checks, clamps and applies them. The file
 * tests build a CAppOptions on a path in a temporary folder, whose destructor saves, then compare
 * the file text exactly or load files written by hand. The dialog tests find controls by object
 * name, drive them with QTest or setters, and then accept or reject the dialog. A CountingListener
 * registered on a CViewEventBus records what each apply broadcasts. The CDDB tests install a
 * prompt recorder, write and read the stored server, and one of them answers a real site look-up
 * from a local TCP server.
 */
#include "AppFixture.h"
#include "FrameTestSupport.h"
#include "app/AppOptions.h"
#include "frame/OptionsDialog.h"
#include "app/ViewEventBus.h"
#include "qzshared/CDDB.h"
#include "qzshared/CDDBServerSetting.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QCheckBox>

#include <algorithm>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// An unreadable file gives an empty string, and a file without FF FE at the start gives a marker
// text, so either case fails a comparison visibly. The rest is read as (size − 2) / 2 UTF-16 units
// in host byte order, and an odd trailing byte is dropped.
QString ReadUtf16File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 2 || bytes.at(0) != '\xFF' || bytes.at(1) != '\xFE')
        return QStringLiteral("<no byte-order mark>");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

void WriteUtf16File(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the little-endian byte-order mark, then size() × 2 bytes, because QString::size
    // counts UTF-16 units. A failed open ends the helper early through ASSERT_TRUE.
    file.write("\xFF\xFE", 2);
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Stores the code, extra and sender kind of each event in three parallel vectors, one entry per
// event.
class CountingListener : public CViewEventListener {
public:
    uint32_t GetListenerKind() const override { return VIEW_KIND_LIST_WINDOW; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        codes.push_back(event->code);
        extras.push_back(event->extra);
        senderKinds.push_back(event->senderKind);
        return 0;
    }
    std::vector<uint16_t> codes;
    std::vector<uintptr_t> extras;
    std::vector<uint32_t> senderKinds;
};

class AppOptionsTest : public ::testing::Test {
protected:
    QString Path() const { return m_dir.filePath(QStringLiteral("config.xml")); }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(AppOptionsTest, SavesTheElementsInOrderWithMode0600)
{
    {
        // The block forces the destructor, which saves, to run before the file is read.
        CAppOptions options(Path());
        options.SetStorageRoot(QStringLiteral("/srv/catalogues/"));
        options.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=a&b.db"));
        options.showGridLines = true;
        options.searchResultLimit = -7;
    }  // the destructor saves
    // Pins the element order, tab indentation, CRLF line ends and the escaping of & as &amp;;
    // reading the file back restores the plain ampersand.
    const QString expected = QStringLiteral(
        "<options>\r\n"
        "\t<application>\r\n"
        "\t\t<show_splash_screen>true</show_splash_screen>\r\n"
        "\t\t<show_tip_of_day>true</show_tip_of_day>\r\n"
        "\t\t<store_folder_content>true</store_folder_content>\r\n"
        "\t\t<show_window_position>false</show_window_position>\r\n"
        "\t\t<show_minimize_if_not_needed>false</show_minimize_if_not_needed>\r\n"
        "\t\t<select_whole_line>false</select_whole_line>\r\n"
        "\t\t<show_grid_lines>true</show_grid_lines>\r\n"
        "\t\t<play_song_when_finished>false</play_song_when_finished>\r\n"
        "\t\t<song_path></song_path>\r\n"
        "\t\t<use_different_textview>false</use_different_textview>\r\n"
        "\t\t<textview_path></textview_path>\r\n"
        "\t\t<max_number_of_windows>10</max_number_of_windows>\r\n"
        "\t\t<search_result_limit>-7</search_result_limit>\r\n"
        "\t\t<history_length>100</history_length>\r\n"
        "\t</application>\r\n"
        "\t<data_source>\r\n"
        "\t\t<root_of_storage>/srv/catalogues/</root_of_storage>\r\n"
        "\t\t<connection_string>Provider=SQLite;Data Source=a&amp;b.db</connection_string>\r\n"
        "\t</data_source>\r\n"
        "</options>\r\n");
    EXPECT_EQ(ReadUtf16File(Path()), expected);
    EXPECT_TRUE(PrivateToOwner(Path()));

    CAppOptions reread(Path());
    EXPECT_EQ(reread.connectionString, QStringLiteral("Provider=SQLite;Data Source=a&b.db"));
    EXPECT_EQ(reread.searchResultLimit, -7);  // no range is enforced on load
}

TEST_F(AppOptionsTest, LoadRules)
{
    // Longer than the limits, so loading cuts them to 259 and 1023 characters.
    const QString longPath(300, u'p');
    const QString longConnection(1100, u'c');
    // Root and element names match in any case, unknown elements are skipped, "42abc" gives 42,
    // "none" gives 0, " -3" gives −3 and "TRUE" counts as true, while "1" leaves select_whole_line
    // false and "yes" turns show_tip_of_day off.
    WriteUtf16File(Path(),
                   QStringLiteral("<OPTIONS><extra>1</extra><data_source><connection_string>%1</connection_string>"
                                  "<ROOT_OF_STORAGE>/r</ROOT_OF_STORAGE></data_source>"
                                  "<application><history_length>42abc</history_length>"
                                  "<search_result_limit>none</search_result_limit>"
                                  "<max_number_of_windows> -3</max_number_of_windows>"
                                  "<show_grid_lines>TRUE</show_grid_lines><select_whole_line>1</select_whole_line>"
                                  "<show_tip_of_day>yes</show_tip_of_day><song_path>%2</song_path>"
                                  "<unknown>x</unknown></application></OPTIONS>")
                       .arg(longConnection, longPath));
    CAppOptions options;
    options.Load(Path());
    EXPECT_EQ(options.historyLength, 42);
    EXPECT_EQ(options.searchResultLimit, 0);
    EXPECT_EQ(options.maxNumberOfWindows, -3);
    EXPECT_TRUE(options.showGridLines);
    EXPECT_FALSE(options.selectWholeLine);
    EXPECT_FALSE(options.showTipOfDay);
    EXPECT_TRUE(options.showSplashScreen);  // missing element: unchanged
    EXPECT_EQ(options.soundPath, longPath.left(259));
    EXPECT_EQ(options.connectionString, longConnection.left(1023));
    EXPECT_EQ(options.storageRoot, QStringLiteral("/r"));
}

TEST_F(AppOptionsTest, ForeignMissingOrBrokenFilesChangeNothing)
{
    // A foreign root element and a file that is not well formed both leave the defaults in place,
    // yet Load still returns true, as it does for a missing file.
    const QString files[] = {
        QStringLiteral("<settings><application><show_grid_lines>true</show_grid_lines></application></settings>"),
        QStringLiteral("<options><application><show_grid_lines>true</show_grid_lines>"),  // not well formed
    };
    for (const QString& text : files) {
        WriteUtf16File(Path(), text);
        CAppOptions options;
        EXPECT_TRUE(options.Load(Path()));
        EXPECT_FALSE(options.showGridLines) << text.toStdString();
    }
    CAppOptions missing;
    EXPECT_TRUE(missing.Load(m_dir.filePath(QStringLiteral("none.xml"))));
    EXPECT_EQ(missing.historyLength, 100);
}

TEST(ParseLeadingInt, TakesTheLeadingNumber)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"15", 15}, {"-3", -3}, {"+7x", 7}, {"  12 34", 12}, {"abc", 0}, {"", 0}, {"-", 0},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseLeadingInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

class OptionsDialogTest : public ::testing::Test {
protected:
    // bus is declared before listener, so listener is destroyed first.
    void SetUp() override { bus.Register(&listener); }
    CAppOptions options;
    CViewEventBus bus;
    CountingListener listener;
};

TEST_F(OptionsDialogTest, ApplyClampsTheNumbersAndTellsEveryViewOnce)
{
    COptions dialog(&options, &bus);
    auto* windows = dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1034"));
    auto* results = dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1036"));
    ASSERT_TRUE(windows && results);
    EXPECT_FALSE(windows->validator() == nullptr);
    windows->setText(QString());
    // keyClicks types one character at a time through the validator, which drops the minus sign.
    QTest::keyClicks(windows, QStringLiteral("-15"));  // the minus sign is refused
    EXPECT_EQ(windows->text(), QStringLiteral("15"));
    results->setText(QStringLiteral("-3"));  // cannot be typed; a pasted or programmatic value is still clamped
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    dialog.accept();
    // On accept, 15 is clamped to 10 and −3 to 0.
    EXPECT_EQ(options.maxNumberOfWindows, 10);
    EXPECT_EQ(options.searchResultLimit, 0);
    EXPECT_EQ(windows->text(), QStringLiteral("10"));  // the clamped text is shown again
    // Exactly one options-changed event per apply, sent as the options page, with extra carrying
    // the address of the edited options.
    EXPECT_EQ(listener.codes, std::vector<uint16_t>{VIEW_EVENT_OPTIONS_CHANGED});
    EXPECT_EQ(listener.senderKinds, std::vector<uint32_t>{VIEW_KIND_OPTIONS_PAGE});
    EXPECT_EQ(listener.extras, std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(&options)});
}

TEST_F(OptionsDialogTest, SpinStopsAtTheRangeEnds)
{
    COptions dialog(&options, &bus);
    auto* history = dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1014"));
    auto* spin = dialog.AppPage()->findChild<QWidget*>(QStringLiteral("idc_1039"));
    ASSERT_TRUE(history && spin);
    EXPECT_FALSE(history->isVisibleTo(&dialog));  // hidden, yet bound
    const struct {
        const char* start;
        const char* button;
        int clicks;
        const char* end;
    } cases[] = {{"99", "up", 2, "100"}, {"1", "down", 2, "0"}, {"150", "down", 1, "100"}, {"", "up", 1, "1"}};
    for (const auto& c : cases) {
        history->setText(QString::fromLatin1(c.start));
        auto* button = spin->findChild<QToolButton*>(QString::fromLatin1(c.button));
        for (int i = 0; i < c.clicks; ++i)
            button->click();
        EXPECT_EQ(history->text(), QString::fromLatin1(c.end)) << c.start << " " << c.button;
    }
}

TEST_F(OptionsDialogTest, CancelSendsNothingAndHiddenControlsKeepTheirValues)
{
    // These values belong to controls the dialog does not show; accepting later must leave them as
    // set here.
    options.showTipOfDay = false;
    options.useOtherTextViewer = true;
    options.SetTextViewerPath(QStringLiteral("/usr/bin/less"));
    options.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=x.db"));
    {
        COptions dialog(&options, &bus);
        // The check box changed before reject must not reach showGridLines.
        dialog.AppPage()->findChild<QCheckBox*>(QStringLiteral("idc_1009"))->setChecked(true);
        dialog.reject();
    }
    EXPECT_TRUE(listener.codes.empty());
    EXPECT_FALSE(options.showGridLines);

    COptions dialog(&options, &bus);
    auto* play = dialog.AppPage()->findChild<QCheckBox*>(QStringLiteral("idc_1010"));
    auto* sound = dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1015"));
    auto* browse = dialog.AppPage()->findChild<QPushButton*>(QStringLiteral("idc_1041"));
    // The sound path field and its browse button are enabled only while the play box is checked.
    EXPECT_FALSE(sound->isEnabled());
    play->setChecked(true);
    EXPECT_TRUE(sound->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    dialog.accept();
    EXPECT_TRUE(options.playSoundWhenFinished);
    EXPECT_FALSE(options.showTipOfDay);
    EXPECT_TRUE(options.useOtherTextViewer);
    EXPECT_EQ(options.textViewerPath, QStringLiteral("/usr/bin/less"));
    EXPECT_EQ(options.connectionString, QStringLiteral("Provider=SQLite;Data Source=x.db"));
    EXPECT_EQ(listener.codes.size(), 1u);
}

TEST_F(OptionsDialogTest, DataSourcePageOffersWhatItsNoteSpeaksOf)
{
    COptions dialog(&options, &bus);
    COptionPageSrc* page = dialog.SourcePage();
    auto* root = page->findChild<QLineEdit*>(QStringLiteral("idc_1012"));
    auto* connection = page->findChild<QPlainTextEdit*>(QStringLiteral("idc_1013"));
    ASSERT_TRUE(root && connection);
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    // The note is found by its opening words among all the page's labels.
    const bool noteSpeaksOfBoth = std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text().startsWith(QStringLiteral("Any change of data path or connection string"));
    });
    EXPECT_TRUE(noteSpeaksOfBoth);
    EXPECT_TRUE(root->isVisibleTo(page));
    EXPECT_TRUE(connection->isVisibleTo(page));
    connection->setPlainText(QStringLiteral("Provider=SQLite;Data Source=/tmp/shared.db"));
    dialog.accept();
    EXPECT_EQ(options.connectionString, QStringLiteral("Provider=SQLite;Data Source=/tmp/shared.db"));
}

TEST_F(OptionsDialogTest, TheDataSourcePageHidesThePasswordAndKeepsIt)
{
    // The password is shown as eight asterisks. Keeping the mask restores the stored password,
    // even when another part such as the host changes, while a typed password replaces it.
    const QString stored = QStringLiteral("Provider=PostgreSQL;Host=db;Database=cat;User ID=ann;Password=s3cret");
    const QString shown = QStringLiteral("Provider=PostgreSQL;Host=db;Database=cat;User ID=ann;Password=********");
    const struct {
        const char* what;
        QString typed;  // empty: left as shown
        QString saved;
    } cases[] = {
        {"untouched", QString(), stored},
        {"another host", QStringLiteral("Provider=PostgreSQL;Host=db2;Database=cat;User ID=ann;Password=********"),
         QStringLiteral("Provider=PostgreSQL;Host=db2;Database=cat;User ID=ann;Password=s3cret")},
        {"a new password", QStringLiteral("Provider=PostgreSQL;Host=db;Database=cat;User ID=ann;Password=n3w"),
         QStringLiteral("Provider=PostgreSQL;Host=db;Database=cat;User ID=ann;Password=n3w")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the stored string with a new dialog.
        options.SetConnectionString(stored);
        COptions dialog(&options, &bus);
        auto* connection = dialog.SourcePage()->findChild<QPlainTextEdit*>(QStringLiteral("idc_1013"));
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->toPlainText(), shown);
        if (!c.typed.isEmpty())
            connection->setPlainText(c.typed);
        dialog.accept();
        EXPECT_EQ(options.connectionString, c.saved);
    }
}

// What the CDDB server fields store: an empty host stands for the default server and "host:port" typed into the host
// field is taken apart. What cannot be a host or a port is refused with its reason before anything is applied: the
// dialog stays open with the focus on the field, and the stored server stays.
TEST_F(OptionsDialogTest, CddbServerFieldsStoreAHostAndAPort)
{
    const char* const hostField = "idc_1095";
    const char* const portField = "idc_1096";
    const struct {
        const char* host;  // typed
        const char* port;
        QString storedHost;  // null: refused
        int storedPort;
        QString refusal = {};
        const char* refusedField = nullptr;
    } cases[] = {
        {"cddb.example.org", "8880", QStringLiteral("cddb.example.org"), 8880},
        {"", "80", DefaultCddbHost(), 80},
        {" cddb.example.org:8080 ", "80", QStringLiteral("cddb.example.org"), 8080},
        {"my cddb/x", "80", {}, 0,
         QStringLiteral("\"my cddb/x\" cannot be the CDDB server's host: a host is a name or address such as "
                        "gnudb.gnudb.org or 192.168.1.5, made of letters, digits, \"-\" and dots, with a port after a "
                        "colon if you like (host:8080)."),
         hostField},
        {"cddb..example.org", "80", {}, 0, {}, hostField},
        {"-cddb.example.org", "80", {}, 0, {}, hostField},
        {"10.0.0.7", "0", {}, 0,
         QStringLiteral("\"0\" cannot be the CDDB server's port: a port is a number from 1 to 65535."), portField},
        {"10.0.0.7", "70000", {}, 0, {}, portField},
        {"10.0.0.7", "", {}, 0,
         QStringLiteral("The CDDB server's port is missing: a port is a number from 1 to 65535."), portField},
        {"10.0.0.7:http", "80", {}, 0,
         QStringLiteral("\"http\" cannot be the CDDB server's port: a port is a number from 1 to 65535."), hostField},
    };
    // One recorder serves the whole loop; its texts are cleared per case and it is uninstalled at
    // the end.
    auto prompts = std::make_shared<PromptRecorder>();
    CPromptService::install(qApp, prompts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // Each case starts from before.example.org:8000, so a refusal can be checked by that
        // server still being stored.
        ASSERT_TRUE(WriteCddbServer(QStringLiteral("before.example.org"), 8000));
        prompts->texts.clear();
        COptions dialog(&options, &bus);
        // Shown so that isVisible and the focus check mean something after accept.
        dialog.show();
        auto* host = dialog.AppPage()->findChild<QLineEdit*>(QLatin1String(hostField));
        auto* port = dialog.AppPage()->findChild<QLineEdit*>(QLatin1String(portField));
        ASSERT_TRUE(host && port);
        host->clear();
        QTest::keyClicks(host, QString::fromLatin1(c.host));
        EXPECT_EQ(host->text(), QString::fromLatin1(c.host));  // nothing typed is dropped
        port->clear();
        QTest::keyClicks(port, QString::fromLatin1(c.port));
        EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
        dialog.accept();
        const CCDDBSite site = ReadCddbServer();
        // A null storedHost marks a refused case; an empty refusal means the message text is not
        // compared.
        if (c.storedHost.isNull()) {
            ASSERT_EQ(prompts->texts.size(), 1);
            if (!c.refusal.isEmpty()) {
                EXPECT_EQ(prompts->texts.first(), c.refusal);
            }
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
            EXPECT_EQ(dialog.focusWidget(), dialog.AppPage()->findChild<QLineEdit*>(QLatin1String(c.refusedField)));
            EXPECT_EQ(site.host, QStringLiteral("before.example.org"));
            EXPECT_EQ(site.port, 8000);
            EXPECT_TRUE(listener.codes.empty());  // nothing else was applied either
        } else {
            EXPECT_EQ(prompts->texts, QStringList());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(host->text(), c.storedHost);  // the stored server is shown
            EXPECT_EQ(port->text(), QString::number(c.storedPort));
            EXPECT_EQ(site.host, c.storedHost);
            EXPECT_EQ(site.port, c.storedPort);
        }
        // Cleared because accepted cases send an event.
        listener.codes.clear();
    }
    CPromptService::uninstall();
}

// A registry edited by hand with values that cannot be a server gives the default server.
TEST_F(OptionsDialogTest, CddbServerOfADamagedRegistryIsTheDefault)
{
    {
        QSettings registry(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
        // A host holding CR LF and a port above 65535 are written straight into the stored
        // settings; the dialog shows DefaultCddbHost and 80 instead.
        registry.setValue(QStringLiteral("CDDB/Host"), QStringLiteral("evil\r\nHost: x"));
        registry.setValue(QStringLiteral("CDDB/Port"), QStringLiteral("70000"));
    }
    COptions dialog(&options, &bus);
    EXPECT_EQ(dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1095"))->text(), DefaultCddbHost());
    EXPECT_EQ(dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1096"))->text(), QStringLiteral("80"));
}

// The server set on the Application page is the one the album look-up asks: a server of the test's own on
// 127.0.0.1, at a port other than 80 typed after the host, receives the look-up's request, which names the port in
// its Host header, and answers it.
TEST_F(OptionsDialogTest, TheLookUpAsksTheCddbServerSetHere)
{
    QTcpServer server;
    // Listening on the loopback address without a port lets the system choose a free one.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    {
        COptions dialog(&options, &bus);
        auto* host = dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1095"));
        auto* port = dialog.AppPage()->findChild<QLineEdit*>(QStringLiteral("idc_1096"));
        host->clear();
        QTest::keyClicks(host, QStringLiteral("127.0.0.1:") + QString::number(server.serverPort()));
        dialog.accept();
        EXPECT_EQ(port->text(), QString::number(server.serverPort()));  // the port taken from the host field
    }
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, [&request, connection] {
            // readyRead may deliver the request in pieces, so the answer waits for the blank line
            // that ends the headers. It is an HTTP/1.0 reply carrying a 210 site list with one
            // site.
            request += connection->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            connection->write("HTTP/1.0 200 OK\r\n\r\n210 OK, site information follows (until terminating `.')\r\n"
                              "127.0.0.1 http 80 /~cddb/cddb.cgi N000.00 E000.00 Test site\r\n.\r\n");
            connection->disconnectFromHost();
        });
    });
    QList<CCDDBSite> sites;
    std::atomic<bool> answered{false};
    bool found = false;
    // The look-up blocks, so it runs on its own thread while the main thread processes events and
    // the server's signals can fire. found and sites are read only after join.
    std::thread lookUp([&] {
        CCDDB client;
        found = client.Sites(sites, ReadCddbServer());
        answered = true;
    });
    // Each pass processes events for at most 20 ms until the atomic flag is set.
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    lookUp.join();
    // The request must be the sites command, and its Host header must carry the port typed after
    // the host.
    EXPECT_TRUE(request.startsWith("GET /~cddb/cddb.cgi?cmd=sites&")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort()) + "\r\n"))
        << request.toStdString();
    ASSERT_TRUE(found);
    ASSERT_EQ(sites.size(), 1);
    EXPECT_EQ(sites.at(0).description, QStringLiteral("Test site"));
}
