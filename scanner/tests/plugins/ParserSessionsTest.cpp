// Parser sessions of the three kinds: built in (a fake plain-text reader), plug-in and external command.
#include "qzcatalog/FileParser.h"
#include "qzcatalog/PlugInRegistration.h"

#include "PlugInTestFolder.h"

#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QDir>

#include <dlfcn.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Positions in state.parsers after SetUp: the plain-text built-in, the two plug-in parsers, then
// the external command.
constexpr int32_t kBuiltInText = 0;  // parser indexes of the test registry
constexpr int32_t kPlugInText = 1;
constexpr int32_t kPlugInArchive = 2;
constexpr int32_t kExternal = 3;

// The built-in parsers of the tests: number 4 reads a file as one UTF-8 text; its content "reject" fails the
// open and "fail-close" the first close. Every other operation fails.
class FakeBuiltIns : public IBuiltInParsers {
public:
    // State the fake keeps for each open session. closeFailed lets fail-close refuse only the
    // first close, so a retry frees it.
    struct Text {
        QString content;
        bool closeFailed = false;
    };
    // Reads the whole file as UTF-8 and stores a heap Text in parserState as an integer. That Text
    // belongs to the session until a successful Close deletes it.
    int32_t Open(uint32_t number, QZ_PARSER_SESSION* session) override
    {
        QFile file(QString::fromUtf16(session->fileName));
        if (number != QZ_PLAIN_TEXT_PARSER || !file.open(QIODevice::ReadOnly))
            return QZ_E_FAIL;
        const QString content = QString::fromUtf8(file.readAll());
        if (content == QLatin1String("reject"))
            return QZ_E_FAIL;
        session->parserState = reinterpret_cast<intptr_t>(new Text{content});
        return QZ_S_OK;
    }
    // A refused close keeps the Text alive, so the session can still be closed again.
    int32_t Close(uint32_t, QZ_PARSER_SESSION* session) override
    {
        Text* text = textOf(session);
        if (text->content == QLatin1String("fail-close") && !text->closeFailed) {
            text->closeFailed = true;
            return QZ_E_FAIL;
        }
        delete text;
        return QZ_S_OK;
    }
    // The alias comes from qz_strdup16; the caller frees it with std::free, as the tests do.
    int32_t GetFileInfo(QZ_PARSER_SESSION*, char16_t** alias) override
    {
        *alias = qz_strdup16(u"built-in alias");
        return QZ_S_OK;
    }
    int32_t GetTextCount(QZ_PARSER_SESSION*, int32_t* count) override
    {
        *count = 1;
        return QZ_S_OK;
    }
    // The length is counted in UTF-16 units.
    int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t, int32_t* length) override
    {
        *length = int32_t(textOf(session)->content.size());
        return QZ_S_OK;
    }
    // Copies min(room, length) units with no terminator: 11 units of plain words with room 200.
    int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t, char16_t* buffer, int32_t room,
                         int32_t* delivered) override
    {
        const QString& content = textOf(session)->content;
        *delivered = std::min(room, int32_t(content.size()));
        std::copy_n(reinterpret_cast<const char16_t*>(content.utf16()), *delivered, buffer);
        return QZ_S_OK;
    }
    // Answers 5 while image info and thumbnails fail, so a test can see the count passed straight
    // through.
    int32_t GetImageCount(QZ_PARSER_SESSION*, int32_t* count) override
    {
        *count = 5;
        return QZ_S_OK;
    }
    int32_t GetImageInfo(QZ_PARSER_SESSION*, int32_t, QZ_IMAGE_INFO*) override { return QZ_E_FAIL; }
    int32_t GetImageThumbnail(QZ_PARSER_SESSION*, int32_t, QZ_THUMBNAIL*) override { return QZ_E_FAIL; }
    // Throws so the BuiltInSessions test can check that the host turns the exception into
    // QZ_E_FAIL.
    int32_t ChangeDirectory(QZ_PARSER_SESSION*, const char16_t*) override { throw std::runtime_error("thrown"); }
    int32_t FindFirst(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*) override { return QZ_E_FAIL; }
    int32_t FindNext(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*) override { return QZ_E_FAIL; }
    int32_t Extract(QZ_PARSER_SESSION*, const char16_t*, const char16_t*) override { return QZ_E_FAIL; }

private:
    // Valid only between a successful Open and the Close that deletes the Text.
    static Text* textOf(QZ_PARSER_SESSION* session) { return reinterpret_cast<Text*>(session->parserState); }
};

// Ignores the host it is given and makes a new fake for every host that calls it.
BuiltInParsersFactory fakeBuiltIns()
{
    return [](CParserHostBase&) { return std::make_unique<FakeBuiltIns>(); };
}

// Zero-fills the field and then copies at most N-1 units, so the field always ends in a zero and
// longer text is cut short.
template <size_t N>
void setText(char16_t (&field)[N], const QString& text)
{
    std::fill(std::begin(field), std::end(field), 0);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), std::min(size_t(text.size()), N - 1), field);
}

// A registry of four parsers: the built-in plain-text parser, the good test plug-in's two parsers and an
// external command; a temporary folder; files written on demand.
class ParserSessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // After the plain-text parser is pushed, registering the good plug-in must leave exactly
        // three parsers. The external command then becomes the fourth.
        AddBuiltInSet(state);
        QzParserInfoPtr plainText = NewParserInfo();
        plainText->kind = QZ_PARSER_BUILTIN;
        plainText->parserNumber = QZ_PLAIN_TEXT_PARSER;
        state.parsers.push_back(std::move(plainText));
        pluginPath = plugIns.Add("good", QStringLiteral("good.so"));
        RegisterPlugIns(state, plugIns.Folder());
        ASSERT_EQ(state.parsers.size(), 3u);
        QzParserInfoPtr external = NewParserInfo();
        external->kind = QZ_PARSER_EXTERNAL;
        external->name = qz_strdup16(u"Script");
        state.parsers.push_back(std::move(external));
        QDir().mkpath(tempFolder());
        // Set to 1 here; the cancelling test sets -1 to stop an external command mid-run.
        state.runState = 1;
    }
    // Unloads any plug-in that a session loaded, so no test leaves a library mapped.
    void TearDown() override { UnloadPlugIns(state); }

    QString tempFolder() const { return plugIns.Root() + QStringLiteral("/Tmp/"); }
    // Uses EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
    // value. Returns the full path of the file.
    QString write(const QString& name, const QByteArray& content) const
    {
        QFile file(plugIns.Root() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    // The external parser runs /bin/sh with a script and then the template.
    void useScript(const QByteArray& script, const QString& commandTemplate)
    {
        const QString path = write(QStringLiteral("command.sh"), script);
        setText(state.parsers[kExternal]->commandPath, QStringLiteral("/bin/sh"));
        setText(state.parsers[kExternal]->commandTemplate, QLatin1Char('"') + path + QStringLiteral("\" ") + commandTemplate);
    }
    QStringList tempFiles() const { return QDir(tempFolder()).entryList(QDir::Files); }

    // delivered starts at -1, so a call that writes nothing shows up. The default room of 200
    // matches the buffer.
    QString textOf(CFileParser& host, int32_t session, int32_t textIndex = 0, int32_t room = 200)
    {
        char16_t buffer[200] = {};
        int32_t delivered = -1;
        EXPECT_EQ(host.GetTextFirst(session, textIndex, buffer, room, &delivered), QZ_S_OK);
        return QString::fromUtf16(buffer, delivered);
    }

    // Holds the plug-in folder. pluginPath is the library file, which tests remove or check for
    // unloading.
    PlugInTestFolder plugIns;
    QString pluginPath;
    QZ_SHARED_PARSER state;
};

} // namespace

TEST_F(ParserSessionsTest, NewHostHasTheDefaultParameters)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    EXPECT_EQ(host.GetParserSettings(nullptr), QZ_E_INVALIDARG);
    QZ_PARSER_SETTINGS* settings = nullptr;
    ASSERT_EQ(host.GetParserSettings(&settings), QZ_S_OK);
    // The pointer is to the host's own settings, so changes made through it reach later opens.
    EXPECT_EQ(settings, &host.Settings());
    EXPECT_EQ(settings->password[0], 0);
    EXPECT_EQ(settings->codePage, 0u);
    EXPECT_EQ(settings->thumbnailWidth, 96);
    EXPECT_EQ(settings->thumbnailHeight, 96);
    EXPECT_EQ(settings->thumbnailDepth, 8);
    EXPECT_EQ(settings->thumbnailFormat, 4);
    EXPECT_EQ(host.SessionCount(), 0);
}

TEST_F(ParserSessionsTest, BadArgumentsAndIndexes)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    const QString file = write(QStringLiteral("a.txt"), "text");
    int32_t index = -1;
    EXPECT_EQ(host.OpenSession(QString(), &index, kBuiltInText), QZ_E_INVALIDARG);
    EXPECT_EQ(host.OpenSession(file, nullptr, kBuiltInText), QZ_E_INVALIDARG);
    // Index 4 is one past the four parsers.
    for (int32_t parser : {-1, 4, 70000})
        EXPECT_EQ(host.OpenSession(file, &index, parser), QZ_E_FAIL) << parser;
    EXPECT_EQ(host.SessionCount(), 0);

    int32_t count = 0;
    for (int32_t session : {-1, 0, 1}) {
        EXPECT_EQ(host.CloseSession(session), QZ_E_INVALIDARG);
        EXPECT_EQ(host.GetTextCount(session, &count), QZ_E_INVALIDARG);
        EXPECT_EQ(host.FindFirst(session, nullptr), QZ_E_INVALIDARG);
    }
}

TEST_F(ParserSessionsTest, BuiltInSessionsDispatchToTheBuiltInParsers)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    const QString file = write(QStringLiteral("a.txt"), "plain words");
    int32_t index = -1;
    ASSERT_EQ(host.OpenSession(file, &index, kBuiltInText), QZ_S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(textOf(host, 0), QStringLiteral("plain words"));
    char16_t* alias = nullptr;
    ASSERT_EQ(host.GetFileInfo(0, &alias), QZ_S_OK);
    EXPECT_EQ(QString::fromUtf16(alias), QStringLiteral("built-in alias"));
    std::free(alias);
    int32_t images = 0;
    EXPECT_EQ(host.GetImageCount(0, &images), QZ_S_OK);
    EXPECT_EQ(images, 5);
    EXPECT_EQ(host.ChangeDirectory(0, u"sub"), QZ_E_FAIL);  // the parser throws
    EXPECT_EQ(host.CloseSession(0), QZ_S_OK);

    // A host without built-in parsers opens none.
    CFileParser bare(&state, tempFolder(), plugIns.Folder(), {});
    EXPECT_EQ(bare.OpenSession(file, &index, kBuiltInText), QZ_E_FAIL);
}

TEST_F(ParserSessionsTest, ClosingTheFirstOfTwoSessionsMovesTheSecondDown)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    int32_t first = -1;
    int32_t second = -1;
    ASSERT_EQ(host.OpenSession(write(QStringLiteral("1.txt"), "one"), &first, kBuiltInText), QZ_S_OK);
    ASSERT_EQ(host.OpenSession(write(QStringLiteral("2.tst"), "text:two"), &second, kPlugInText), QZ_S_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_EQ(host.CloseSession(0), QZ_S_OK);
    EXPECT_EQ(host.SessionCount(), 1);
    // After index 0 closes, the plug-in session answers at 0 and index 1 is out of range.
    EXPECT_EQ(textOf(host, 0), QStringLiteral("two"));
    int32_t count = 0;
    EXPECT_EQ(host.GetTextCount(1, &count), QZ_E_INVALIDARG);
    EXPECT_EQ(host.CloseSession(0), QZ_S_OK);
}

TEST_F(ParserSessionsTest, FailingCloseKeepsTheSession)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    int32_t index = -1;
    ASSERT_EQ(host.OpenSession(write(QStringLiteral("a.txt"), "fail-close"), &index, kBuiltInText), QZ_S_OK);
    ASSERT_EQ(host.OpenSession(write(QStringLiteral("b.tst"), "fail-close"), &index, kPlugInText), QZ_S_OK);
    // Closes in reverse order. Each first close fails and leaves session+1 sessions; the retry
    // succeeds.
    for (int32_t session : {1, 0}) {
        EXPECT_EQ(host.CloseSession(session), QZ_E_FAIL);
        EXPECT_EQ(host.SessionCount(), session + 1);
        EXPECT_EQ(host.CloseSession(session), QZ_S_OK);
    }
    EXPECT_EQ(host.SessionCount(), 0);
}

TEST_F(ParserSessionsTest, PlugInOpenStatuses)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    struct Case {
        const char* content;
        const char16_t* password;
        int32_t expected;
    };
    const Case cases[] = {
        {"password:abc", u"", QZ_E_PASSWORD},     {"password:abc", u"wrong", QZ_E_PASSWORD},
        {"password:abc", u"abc", QZ_S_OK},        {"encrypted", u"", QZ_E_FILE_ENCRYPTED},
        {"fail-open", u"", QZ_E_FAIL},            {"throw-open", u"", QZ_E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Copies the password with its terminator into the host's settings before each open, where
        // the plug-in compares it.
        std::copy_n(c.password, std::char_traits<char16_t>::length(c.password) + 1, host.Settings().password);
        int32_t index = -1;
        EXPECT_EQ(host.OpenSession(write(QStringLiteral("f.tst"), c.content), &index, kPlugInText), c.expected);
        EXPECT_EQ(host.SessionCount(), c.expected == QZ_S_OK ? 1 : 0);
        if (c.expected == QZ_S_OK) {
            EXPECT_EQ(host.CloseSession(index), QZ_S_OK);
        }
    }
}

TEST_F(ParserSessionsTest, PlugInSessionOperationsAndOwnership)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    // plugIns[1] is the good plug-in's entry. Its module stays null until a session needs it.
    EXPECT_EQ(state.plugIns[1]->module, nullptr);
    const QString file = write(QStringLiteral("p.tpk"), "alias:The alias\ntext:first\ntext:second text\n"
                                                        "entry:one\nlong-entry\nimage\n");
    int32_t index = -1;
    ASSERT_EQ(host.OpenSession(file, &index, kPlugInArchive), QZ_S_OK);
    EXPECT_NE(state.plugIns[1]->module, nullptr);  // loaded at the first open, kept for the scan

    char16_t* alias = nullptr;
    ASSERT_EQ(host.GetFileInfo(index, &alias), QZ_S_OK);
    EXPECT_EQ(QString::fromUtf16(alias), QStringLiteral("The alias"));
    std::free(alias);

    int32_t count = 0;
    ASSERT_EQ(host.GetTextCount(index, &count), QZ_S_OK);
    EXPECT_EQ(count, 2);
    int32_t length = 0;
    ASSERT_EQ(host.GetTextInfo(index, 1, &length), QZ_S_OK);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(textOf(host, index, 1), QStringLiteral("second text"));
    // A room of 6 cuts second text, 11 units long, to its first six units.
    EXPECT_EQ(textOf(host, index, 1, 6), QStringLiteral("second"));

    ASSERT_EQ(host.GetImageCount(index, &count), QZ_S_OK);
    EXPECT_EQ(count, 1);
    QZ_IMAGE_INFO info{};
    ASSERT_EQ(host.GetImageInfo(index, 0, &info), QZ_S_OK);
    EXPECT_EQ(info.kind, uint32_t(QZ_IMAGE_ICON));
    QZ_THUMBNAIL thumbnail{};
    ASSERT_EQ(host.GetImageThumbnail(index, 0, &thumbnail), QZ_S_OK);
    ASSERT_EQ(thumbnail.kind, uint32_t(QZ_IMAGE_ICON));
    EXPECT_EQ(thumbnail.icon->GetSize(), 8u);
    delete thumbnail.icon;  // the caller owns what the plug-in made

    QZ_ARCHIVE_INFO entry{};
    ASSERT_EQ(host.FindFirst(index, &entry), QZ_S_OK);
    EXPECT_EQ(entry.nameRoom, 260u);
    EXPECT_EQ(QString::fromUtf16(entry.name), QStringLiteral("one"));
    ASSERT_EQ(host.FindNext(index, &entry), QZ_S_OK);
    // The plug-in fills all 260 units, and the host writes the terminator in the last one, leaving
    // 259 characters.
    EXPECT_EQ(QString::fromUtf16(entry.name), QString(259, QLatin1Char('x')));  // terminated by the host
    EXPECT_NE(host.FindNext(index, &entry), QZ_S_OK);
    EXPECT_EQ(host.ChangeDirectory(index, u"sub"), QZ_S_OK);

    const QString target = tempFolder() + QStringLiteral("extracted");
    const std::u16string targetName = target.toStdU16String();
    EXPECT_EQ(host.Extract(index, u"one", targetName.c_str()), QZ_S_OK);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(host.Extract(index, u"secret", targetName.c_str()), QZ_E_FILE_ENCRYPTED);

    EXPECT_EQ(host.CloseSession(index), QZ_S_OK);
    UnloadPlugIns(state);
    EXPECT_EQ(state.plugIns[1]->module, nullptr);
    // With RTLD_NOLOAD, dlopen returns null only when the library is no longer mapped.
    EXPECT_EQ(dlopen(QFile::encodeName(pluginPath).constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(ParserSessionsTest, PlugInAnswersAreCheckedAndExceptionsStayInside)
{
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    int32_t index = -1;
    // Each line of the file tells the test plug-in how to misbehave on a later call.
    ASSERT_EQ(host.OpenSession(write(QStringLiteral("t.tst"), "text:abcdef\noverreport\nnegative-length\nthrow-text"),
                               &index, kPlugInText), QZ_S_OK);
    int32_t count = 0;
    EXPECT_EQ(host.GetTextCount(index, &count), QZ_E_FAIL);  // the export throws
    int32_t length = 0;
    EXPECT_EQ(host.GetTextInfo(index, 0, &length), QZ_E_FAIL);  // a negative length
    char16_t buffer[8] = {};
    int32_t delivered = 0;
    ASSERT_EQ(host.GetTextFirst(index, 0, buffer, 4, &delivered), QZ_S_OK);
    EXPECT_EQ(delivered, 4);  // the plug-in claims more than the room
    EXPECT_EQ(host.CloseSession(index), QZ_S_OK);
}

TEST_F(ParserSessionsTest, PlugInThatCannotBeLoadedFailsToOpen)
{
    const QString file = write(QStringLiteral("t.tst"), "text:a");
    int32_t index = -1;
    // A relative plug-in folder is never looked up from the current folder.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(plugIns.Root()));
    // The folder is relative and the current folder holds PlugIns/, yet the open must still fail.
    CFileParser relative(&state, tempFolder(), QStringLiteral("PlugIns/"), fakeBuiltIns());
    EXPECT_EQ(relative.OpenSession(file, &index, kPlugInText), QZ_E_FAIL);
    QDir::setCurrent(current);

    ASSERT_TRUE(QFile::remove(pluginPath));
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    EXPECT_EQ(host.OpenSession(file, &index, kPlugInText), QZ_E_FAIL);
    EXPECT_EQ(host.SessionCount(), 0);
    EXPECT_EQ(state.plugIns[1]->module, nullptr);
}

TEST_F(ParserSessionsTest, ExternalCommandGetsNamesWithBlanksAndQuotesWhole)
{
    useScript("printf '%s' \"$1\" > \"$2\"\n", QStringLiteral("%1 %2"));
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    // The name begins with a dash and holds blanks, both kinds of quote and %2. The text read back
    // equals the input only if the host passed the name as one argument and replaced no
    // placeholder inside it.
    const QString input = write(QStringLiteral("-n my \"odd\" 'file' %2.doc"), "content");
    int32_t index = -1;
    ASSERT_EQ(host.OpenSession(input, &index, kExternal), QZ_S_OK);
    EXPECT_EQ(textOf(host, index), input);
    ASSERT_EQ(tempFiles().size(), 1);

    char16_t* alias = nullptr;
    int32_t count = 0;
    EXPECT_EQ(host.GetFileInfo(index, &alias), QZ_E_FAIL);
    EXPECT_EQ(host.GetImageCount(index, &count), QZ_E_FAIL);
    EXPECT_EQ(host.FindFirst(index, nullptr), QZ_E_FAIL);
    EXPECT_EQ(host.CloseSession(index), QZ_S_OK);
    EXPECT_TRUE(tempFiles().isEmpty());  // the output went with the session
}

TEST_F(ParserSessionsTest, FailedExternalOpensLeaveNoOutputBehind)
{
    struct Case {
        const char* name;
        QByteArray script;
        QString commandTemplate;
    };
    // The cases are: a template with no %2, so there is no output file; a script that writes
    // nothing; output the plain-text parser refuses; and two million bytes on standard output
    // followed by a 30-second sleep, far longer than the 500 ms given to each host.
    const Case cases[] = {
        {"no output named", "echo \"$1\" > /dev/null\n", QStringLiteral("%1")},
        {"no output written", "exit 0\n", QStringLiteral("%1 %2")},
        {"plain text refused", "printf reject > \"$2\"\n", QStringLiteral("%1 %2")},
        {"much output then sleep", "head -c 2000000 /dev/zero; exec sleep 30\n", QStringLiteral("%1 %2")},
    };
    const QString input = write(QStringLiteral("in.doc"), "content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useScript(c.script, c.commandTemplate);
        CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns(), 500ms);
        int32_t index = -1;
        EXPECT_EQ(host.OpenSession(input, &index, kExternal), QZ_E_FAIL);
        EXPECT_EQ(host.SessionCount(), 0);
        EXPECT_TRUE(tempFiles().isEmpty()) << qPrintable(tempFiles().join(QLatin1Char(' ')));
    }

    // A program that cannot be started.
    setText(state.parsers[kExternal]->commandPath, plugIns.Root() + QStringLiteral("/missing"));
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    int32_t index = -1;
    EXPECT_EQ(host.OpenSession(input, &index, kExternal), QZ_E_FAIL);
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(ParserSessionsTest, CancellingTheScanStopsTheExternalCommand)
{
    useScript("exec sleep 30\n", QStringLiteral("%1 %2"));
    CFileParser host(&state, tempFolder(), plugIns.Folder(), fakeBuiltIns());
    // The command sleeps 30 seconds. Setting runState to -1 after 300 ms must end the open early
    // with failure and leave no output file.
    std::thread canceller([this] {
        std::this_thread::sleep_for(300ms);
        state.runState = -1;
    });
    int32_t index = -1;
    EXPECT_EQ(host.OpenSession(write(QStringLiteral("in.doc"), "x"), &index, kExternal), QZ_E_FAIL);
    canceller.join();
    EXPECT_EQ(host.SessionCount(), 0);
    EXPECT_TRUE(tempFiles().isEmpty());
}
