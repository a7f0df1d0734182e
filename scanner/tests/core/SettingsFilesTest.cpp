// Scanning rules: the five factory rules and merging "qzRules.xml"; numbers of the settings files.
#include "MessageRecorder.h"
#include "ScannerSandbox.h"

#include "core/SettingsFiles.h"

#include "qzshared/QzStatus.h"
#include "qzxml/XmlSettingsDocument.h"

#include <gtest/gtest.h>

#include <QFile>

#include <limits>
#include <optional>
#include <sys/stat.h>

namespace {

// The factory rules, in the order that every rules list is expected to start with; rules from the
// file follow them.
const QStringList kFactoryNames = {"Installation disk", "Directory tree only", "Directory tree with thumbnails",
                                   "Focused on Office documents", "Maximal details"};

// A rules file of the current version, or of an older one that has no version mark when mark is empty.
QString Profiles(const QString& body, const QString& mark = QStringLiteral(" version=\"2\""))
{
    // With the default mark, Profiles("<x/>") gives <profiles version="2"><x/></profiles>. Passing
    // an empty mark gives the older form with no version attribute.
    return QStringLiteral("<profiles") + mark + QStringLiteral(">") + body + QStringLiteral("</profiles>");
}

QString Profile(const QString& body)
{
    return QStringLiteral("<profile>") + body + QStringLiteral("</profile>");
}

// The name element always comes before the sections, and an empty name still gives <name></name>,
// which the tests treat differently from a profile with no name element.
QString Named(const QString& name, const QString& sections = QString())
{
    return Profile(QStringLiteral("<name>") + name + QStringLiteral("</name>") + sections);
}

// A sandbox whose rules were read from the given "qzRules.xml", which has the given permissions when there are.
struct RulesSandbox : ScannerSandbox {
    // Permissions are set before Reload so the read sees them. Reload is expected to return
    // QZ_S_OK even for broken files, where the factory rules stand in.
    explicit RulesSandbox(const QString& text, std::optional<QFileDevice::Permissions> permissions = std::nullopt)
        : ScannerSandbox(false), m_text(text)
    {
        EXPECT_TRUE(WriteDataFile(QStringLiteral("qzRules.xml"), text));
        if (permissions) {
            EXPECT_TRUE(QFile::setPermissions(FilePath(), *permissions));
        }
        EXPECT_EQ(Reload(), QZ_S_OK);
    }
    QString FilePath() const { return DataFolder() + QStringLiteral("qzRules.xml"); }
    // Names come back in the order of State().rules, so tests check both which rules were kept and
    // where they are.
    QStringList Names()
    {
        QStringList names;
        for (const QzProfilePtr& rule : State().rules)
            names.append(rule->name);
        return names;
    }
    const QZ_PROFILE& Rule(size_t index) { return *State().rules.at(index); }
    // The rules file's text after its byte-order mark.
    QString FileText() const
    {
        QFile file(FilePath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // mid(2) drops the two-byte byte-order mark, and the rest is read as two bytes per QChar,
        // so an odd trailing byte is ignored.
        const QByteArray bytes = file.readAll().mid(2);
        return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    }
    // Reading wrote nothing back.
    bool FileUntouched() const { return FileText() == m_text; }
    // The file's inode: an atomic replacement gives a new one.
    ino_t FileInode() const
    {
        struct stat status = {};
        // A file that cannot be stat'ed reads as inode 0.
        return ::stat(QFile::encodeName(FilePath()).constData(), &status) == 0
                   ? status.st_ino
                   : 0;
    }

private:
    // The text as written before Reload, kept so FileUntouched can tell whether reading wrote the
    // file back.
    QString m_text;
};

}  // namespace

TEST(ScanningRules, FactoryRulesWithoutSettingsFile)
{
    // The default sandbox has no qzRules.xml, so only the five factory rules exist, and each has
    // its own template copy.
    ScannerSandbox sandbox;
    const QZ_SHARED_PARSER& state = sandbox.State();
    ASSERT_EQ(state.rules.size(), 5u);
    ASSERT_EQ(state.factoryTemplates.size(), 5u);
    const QZ_PROFILE& installation = *state.rules[0];
    const QString text = installation.text_filter;
    const QString image = installation.image_filter;
    const QString archive = installation.archive_filter;
    // The templates are separate objects from the rules but hold the same values, so a rule
    // changed by the file can later be compared with its factory settings.
    for (size_t i = 0; i < 5; ++i) {
        const QZ_PROFILE& rule = *state.rules[i];
        EXPECT_EQ(rule.name, kFactoryNames[qsizetype(i)]);
        EXPECT_TRUE(rule.factory);
        EXPECT_EQ(rule.icon_index, -1);
        EXPECT_TRUE(rule.zero_files);  // every factory rule takes empty files
        const QZ_PROFILE& factoryTemplate = *state.factoryTemplates[i];
        EXPECT_NE(&factoryTemplate, &rule);
        EXPECT_EQ(factoryTemplate.name, rule.name);
        EXPECT_EQ(factoryTemplate.comment, rule.comment);
        EXPECT_EQ(factoryTemplate.text_filter, rule.text_filter);
        EXPECT_EQ(factoryTemplate.exif, rule.exif);
    }
    EXPECT_EQ(installation.comment, QStringLiteral("Scans and compresses Alias name only. No Directories or Files."));
    EXPECT_TRUE(installation.use_folder_depth);
    // The installation rule turns the depth limit on with a depth of 0, which keeps only the top
    // level.
    EXPECT_EQ(installation.folder_depth, 0);

    const QZ_PROFILE& tree = *state.rules[1];
    EXPECT_TRUE(tree.text_filter.isEmpty() && tree.image_filter.isEmpty() && tree.archive_filter.isEmpty());
    EXPECT_FALSE(tree.use_folder_depth);

    // The thumbnail rule keeps only the installation rule's image filter; text and archive filters
    // are empty.
    const QZ_PROFILE& thumbnails = *state.rules[2];
    EXPECT_TRUE(thumbnails.use_max_images);
    EXPECT_EQ(thumbnails.max_images, 1);
    EXPECT_EQ(thumbnails.image_filter, image);
    EXPECT_TRUE(thumbnails.text_filter.isEmpty() && thumbnails.archive_filter.isEmpty());

    const QZ_PROFILE& office = *state.rules[3];
    EXPECT_TRUE(office.document_properties);
    EXPECT_EQ(office.text_filter, text);
    EXPECT_EQ(office.image_filter, image);
    EXPECT_TRUE(office.archive_filter.isEmpty());
    EXPECT_FALSE(office.exif);

    const QZ_PROFILE& maximal = *state.rules[4];
    EXPECT_EQ(maximal.comment, QStringLiteral("All scanning options are activated."));
    // The maximal rule turns on every listed flag but leaves the character limit off.
    for (bool flag : {maximal.zero_files, maximal.recycle_bin_folders, maximal.hidden_folders, maximal.ask_password,
                      maximal.hidden_files, maximal.remember_file_names, maximal.generate_aliases,
                      maximal.nested_archives, maximal.document_properties, maximal.exif,
                      maximal.parser_generated_data})
        EXPECT_TRUE(flag);
    EXPECT_FALSE(maximal.use_max_chars);
    EXPECT_EQ(maximal.archive_filter, archive);
}

TEST(ScanningRules, FactoryNameInOtherCaseReplacesTheFactoryRuleInPlace)
{
    // "maximal DETAILS" matches the factory name regardless of case. It keeps position 4 and the
    // file's spelling, and "Mine" follows it at 5. The general section before the name element is
    // not applied, so the factory comment stays, while hidden_files after the name is applied.
    RulesSandbox sandbox(Profiles(
        Named(QStringLiteral("Mine")) +
        Profile(QStringLiteral("<general><comment>before the name</comment></general>"
                               "<name>maximal DETAILS</name><general><hidden_files>false</hidden_files>"
                               "</general>"))));
    EXPECT_EQ(sandbox.Names(), QStringList({"Installation disk", "Directory tree only",
                                            "Directory tree with thumbnails", "Focused on Office documents",
                                            "maximal DETAILS", "Mine"}));
    const QZ_PROFILE& maximal = sandbox.Rule(4);
    EXPECT_TRUE(maximal.factory);
    EXPECT_EQ(maximal.icon_index, -1);
    EXPECT_EQ(maximal.comment, QStringLiteral("All scanning options are activated."));
    EXPECT_FALSE(maximal.hidden_files);
    EXPECT_TRUE(maximal.exif);
    EXPECT_FALSE(sandbox.Rule(5).factory);
    // The template keeps the factory settings.
    EXPECT_TRUE(sandbox.State().factoryTemplates[4]->hidden_files);
}

// A second rule of a name is dropped; a rule without a name, or with an empty one, keeps its place under the first
// "Rule %d" that no rule of the whole file takes.
TEST(ScanningRules, NamesDecideWhichProfilesAreKept)
{
    // "MINE" is dropped as a second "Mine" regardless of case, and <other/> is not a profile. The
    // empty and missing names become the first free "Rule %d" counting from 1. "Rule 1" is skipped
    // because "rule 1" takes it later in the file, so they get "Rule 2" and "Rule 3".
    RulesSandbox sandbox(Profiles(Named(QStringLiteral("Mine")) + Named(QStringLiteral("MINE")) +
                                  Named(QString()) + Profile(QStringLiteral("<general><comment>nameless</comment>"
                                                                            "</general>")) +
                                  Named(QString(300, QLatin1Char('n'))) + Named(QStringLiteral("rule 1")) +
                                  QStringLiteral("<other/>")));
    // The 300-character name is cut to 259 characters, and "rule 1" keeps its own case.
    EXPECT_EQ(sandbox.Names(), kFactoryNames + QStringList({"Mine", "Rule 2", "Rule 3",
                                                            QString(259, QLatin1Char('n')), "rule 1"}));
    // Index 7 is the nameless profile (5 is "Mine", 6 is "Rule 2"), so its renamed rule still has
    // its own comment.
    EXPECT_EQ(sandbox.Rule(7).comment, QStringLiteral("nameless"));
}

TEST(ScanningRules, IconIndexIsNormalised)
{
    // Without an icon path, an index below 5 or a missing one becomes 5, and 5 or above is kept (2
    // gives 5, 6 gives 6). With a path, a negative or missing index becomes 0, and 7 stays 7.
    struct Case {
        const char* path;
        const char* index;
        int32_t expected;
    };
    const Case cases[] = {
        {"", "2", 5}, {"", "6", 6}, {"", "5", 5}, {"", "-1", 5}, {nullptr, nullptr, 5},
        {"/icons/a.ico", "-3", 0}, {"/icons/a.ico", "7", 7}, {"/icons/a.ico", nullptr, 0},
    };
    QString body;
    for (const Case& c : cases) {
        QString general;
        if (c.path)
            general += QStringLiteral("<icon_path>%1</icon_path>").arg(QLatin1String(c.path));
        if (c.index)
            general += QStringLiteral("<icon_index>%1</icon_index>").arg(QLatin1String(c.index));
        // body.size() grows with every rule, so each rule gets a distinct name and none is dropped
        // as a duplicate.
        body += Named(QStringLiteral("Rule %1").arg(body.size()),
                      QStringLiteral("<general>") + general + QStringLiteral("</general>"));
    }
    RulesSandbox sandbox(Profiles(body));
    ASSERT_EQ(sandbox.State().rules.size(), 5u + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sandbox.Rule(5 + i).icon_index, cases[i].expected) << i;
}

TEST(ScanningRules, SectionsAndKeys)
{
    // Section and key names match regardless of case (GENERAL, Comment), and so do values (TRUE,
    // True), while an unknown key is skipped.
    RulesSandbox sandbox(Profiles(Named(
        QStringLiteral("Keys"),
        QStringLiteral(
            "<GENERAL><Comment>%1</Comment><icon_path>/i.ico</icon_path><folder_depth> -4x</folder_depth>"
            "<use_folder_depth>TRUE</use_folder_depth><zero_files>yes</zero_files><exif>true</exif>"
            "<unknown>1</unknown></GENERAL>"
            "<text><use_max_chars>True</use_max_chars><max_chars>99999999999</max_chars>"
            "<code_page>UTF-8-and-more</code_page></text>"
            "<image><first_image>3</first_image><next_image>abc</next_image><use_max_images>true"
            "</use_max_images><max_images>+12</max_images><filter>png|gif</filter></image>"
            "<multimedia><filter>mp3</filter></multimedia>"
            "<compound><nested_archives>true</nested_archives><filter></filter></compound>"
            "<metadata><document_properties>true</document_properties><exif>false</exif>"
            "<parser_generated_data>true</parser_generated_data></metadata>")
            .arg(QString(200, QLatin1Char('c'))))));
    ASSERT_EQ(sandbox.State().rules.size(), 6u);
    const QZ_PROFILE& rule = sandbox.Rule(5);
    const QZ_PROFILE& lists = sandbox.Rule(0);
    // A 200-character comment is kept to its first 149 characters.
    EXPECT_EQ(rule.comment, QString(149, QLatin1Char('c')));
    EXPECT_EQ(rule.icon_path, QStringLiteral("/i.ico"));
    // A path with no index gives 0, following the normalisation checked above.
    EXPECT_EQ(rule.icon_index, 0);
    // " -4x" is read like strtol: the space is skipped and reading stops at x. No lower bound
    // turns -4 into 0.
    EXPECT_EQ(rule.folder_depth, -4);
    EXPECT_TRUE(rule.use_folder_depth);
    // "yes" does not count as true, so zero_files is false.
    EXPECT_FALSE(rule.zero_files);
    EXPECT_FALSE(rule.exif);  // only the metadata section sets it
    EXPECT_TRUE(rule.remember_file_names);
    EXPECT_TRUE(rule.use_max_chars);
    // 99999999999 does not fit in int32_t and is clamped to its maximum.
    EXPECT_EQ(rule.max_chars, std::numeric_limits<int32_t>::max());
    // "UTF-8-and-more" is cut to its first nine characters.
    EXPECT_EQ(rule.code_page, QStringLiteral("UTF-8-and"));
    // With no filter key in the text section, the rule takes the same list as factory rule 0. An
    // empty filter element, as in the compound section, gives an empty filter instead.
    EXPECT_EQ(rule.text_filter, lists.text_filter);
    EXPECT_EQ(rule.first_image, 3);
    // "abc" has no digits and reads as 0, and "+12" later reads as 12.
    EXPECT_EQ(rule.next_image, 0);
    EXPECT_TRUE(rule.use_max_images);
    EXPECT_EQ(rule.max_images, 12);
    EXPECT_EQ(rule.image_filter, QStringLiteral("png|gif"));
    EXPECT_EQ(rule.multimedia_filter, lists.multimedia_filter);
    EXPECT_TRUE(rule.nested_archives);
    EXPECT_TRUE(rule.archive_filter.isEmpty());
    EXPECT_TRUE(rule.document_properties);
    EXPECT_TRUE(rule.parser_generated_data);
    EXPECT_FALSE(rule.factory);
}

TEST(ScanningRules, FilesThatGiveNoRules)
{
    // The three texts are a root that is not <profiles>, a file cut three characters short of its
    // closing tag, and an empty file. Each leaves only the factory rules.
    for (const QString& text : {QStringLiteral("<rules>") + Named(QStringLiteral("Mine")) + "</rules>",
                                Profiles(Named(QStringLiteral("Mine")), QString()).chopped(3), QStringLiteral("")}) {
        RulesSandbox sandbox(text);
        EXPECT_EQ(sandbox.Names(), kFactoryNames) << text.toStdString();
        // Nothing was read, so nothing was converted: the file stays as it was.
        EXPECT_TRUE(sandbox.FileUntouched()) << text.toStdString();
    }
}

// A settings file that cannot be read is told at start, with its place and reason, in the Output list and the log;
// the factory settings stand in for it, the state block keeps the reason for the dialogs, and the file stays as
// it was.
TEST(ScanningRules, UnreadableSettingsFilesAreToldAndLeftAlone)
{
    // Cutting 12 characters removes "</profiles>" and the ">" of "</profile>", so the text ends in
    // the middle of a tag.
    const QString cutShort = Profiles(Named(QStringLiteral("Mine"))).chopped(12);
    const struct {
        const char* file;
        qint64 size;  // grown to it with zeros when not 0
        const char* reason;
        // A pointer to member picks which string in the state block must hold the reason: the
        // rules one or the extensions one.
        QString QZ_SHARED_PARSER::*problem;
    } cases[] = {
        {"qzRules.xml", 0, "the file is cut short", &QZ_SHARED_PARSER::rulesFileProblem},
        {"qzRules.xml", 33 * 1024 * 1024, "it is 33.0 MB, more than the 32 MB", &QZ_SHARED_PARSER::rulesFileProblem},
        {"qzExtensions.xml", 0, "the file is cut short", &QZ_SHARED_PARSER::extensionsFileProblem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.reason);
        MessageRecorder recorder;
        ScannerSandbox sandbox(false);
        const QString path = sandbox.DataFolder() + QString::fromLatin1(c.file);
        ASSERT_TRUE(sandbox.WriteDataFile(QString::fromLatin1(c.file), cutShort));
        // 33 * 1024 * 1024 pads the cut-short text with zeros to 34,603,008 bytes. The reason is
        // then the size, over 32 MB, not the cut.
        if (c.size > 0)
            ASSERT_TRUE(QFile::resize(path, c.size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();

        // Reload still succeeds, and the factory rules replace whatever the broken file held.
        ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
        QStringList names;
        for (const QzProfilePtr& rule : sandbox.State().rules)
            names.append(rule->name);
        EXPECT_EQ(names, kFactoryNames);
        EXPECT_TRUE((sandbox.State().*c.problem).contains(QLatin1String(c.reason)))
            << (sandbox.State().*c.problem).toStdString();
        // Exactly one warning is expected, sent both to the Output list and to the log, naming the
        // file's path and the reason.
        ASSERT_EQ(recorder.Messages().size(), 1);
        const CErrorMessage& message = recorder.Messages()[0];
        EXPECT_EQ(message.type, QZ_MSG_WARNING);
        EXPECT_EQ(message.flags, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
        EXPECT_TRUE(message.Text().contains(path)) << message.Text().toStdString();
        EXPECT_TRUE(message.Text().contains(QLatin1String(c.reason))) << message.Text().toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file is reopened and compared byte for byte, so reading never repairs or truncates
        // it.
        EXPECT_TRUE(file.readAll() == original);
    }
}

// A file without the version mark, or with an older one, was written when every rule took empty files: each of
// its rules takes them, and the file is written back once, with the mark. A file of this version or a later one
// is read as it stands.
TEST(ScanningRules, OlderRulesFileIsConvertedOnce)
{
    // The first rule replaces a factory rule in place, and the second is a user rule. Both untick
    // zero_files, so the conversion shows on each.
    const QString body = Named(QStringLiteral("Maximal details"),
                               QStringLiteral("<general><zero_files>false</zero_files></general>")) +
                         Named(QStringLiteral("Unticked"),
                               QStringLiteral("<general><zero_files>false</zero_files><hidden_files>true"
                                              "</hidden_files></general>"));
    const struct {
        const char* mark;
        bool converted;
    } cases[] = {{"", true}, {" version=\"1\"", true}, {" version=\"2\"", false}, {" version=\"3\"", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mark);
        MessageRecorder recorder;
        RulesSandbox sandbox(Profiles(body, QString::fromLatin1(test.mark)));
        // The conversion is said once in the Output list.
        ASSERT_EQ(recorder.Messages().size(), test.converted ? 1 : 0);
        if (test.converted) {
            EXPECT_EQ(recorder.Messages()[0].type, QZ_MSG_INFORMATION);
            EXPECT_TRUE(recorder.Messages()[0].flags & QZ_MSG_TO_LIST);
            EXPECT_TRUE(recorder.Messages()[0].Text().contains(QStringLiteral("converted once")));
        }
        EXPECT_EQ(sandbox.Names(), kFactoryNames + QStringList{QStringLiteral("Unticked")});
        // The factory rules the file leaves out take empty files either way.
        for (size_t index = 0; index < 4; ++index)
            EXPECT_TRUE(sandbox.Rule(index).zero_files) << index;
        // A converted file forces zero_files on for every rule it holds. An unconverted one keeps
        // the false the file gives.
        EXPECT_EQ(sandbox.Rule(4).zero_files, test.converted);
        EXPECT_EQ(sandbox.Rule(5).zero_files, test.converted);
        EXPECT_TRUE(sandbox.Rule(5).hidden_files);
        EXPECT_EQ(sandbox.FileUntouched(), !test.converted);
        if (!test.converted)
            continue;
        CXmlSettingsDocument written;
        ASSERT_TRUE(written.Load(sandbox.DataFolder() + QStringLiteral("qzRules.xml")));
        // The file written back carries version="2", so the next read sees it as current.
        EXPECT_EQ(written.GetAttribute(written.GetRootNode(), QStringLiteral("version")), QStringLiteral("2"));
        // Read again, the written file gives the same rules and is not written a second time.
        const ino_t converted = sandbox.FileInode();
        recorder.Clear();
        ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
        EXPECT_TRUE(recorder.Messages().isEmpty());
        EXPECT_EQ(sandbox.Names(), kFactoryNames + QStringList{QStringLiteral("Unticked")});
        EXPECT_TRUE(sandbox.Rule(5).zero_files);
        EXPECT_TRUE(sandbox.Rule(5).hidden_files);
        EXPECT_EQ(sandbox.FileInode(), converted);
    }
}

// The registry remembers that the user's rules were converted, or found of this version: when an earlier program
// writes them back without the mark, with a rule the user unticked there, they are read as they stand.
TEST(ScanningRules, RulesWrittenBackWithoutTheMarkAreNotConvertedAgain)
{
    const QString unticked = Named(QStringLiteral("Mine"), QStringLiteral("<general><zero_files>false</zero_files>"
                                                                          "</general>"));
    const struct {
        const char* name;
        QString first;
    } starts[] = {{"converted at the first start", Profiles(unticked, QString())},
                  {"of this version at the first start", Profiles(unticked)}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        RulesSandbox sandbox(start.first);
        const QString earlier = Profiles(unticked, QString());
        // The file is overwritten without the mark, as an earlier program would write it, after
        // the first start has been recorded.
        ASSERT_TRUE(sandbox.WriteDataFile(QStringLiteral("qzRules.xml"), earlier));
        MessageRecorder recorder;
        ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
        EXPECT_EQ(sandbox.Names(), kFactoryNames + QStringList{QStringLiteral("Mine")});
        // It is not converted again: the unticked rule keeps zero_files false, the text is
        // unchanged, and no message is given.
        EXPECT_FALSE(sandbox.Rule(5).zero_files);
        EXPECT_EQ(sandbox.FileText(), earlier);
        EXPECT_TRUE(recorder.Messages().isEmpty());
    }
}

// Many rules written in the older form stay readable once converted: the file is not blown up past what the
// reader takes, and every rule comes back with its own settings.
TEST(ScanningRules, LargeOlderRulesFileStaysReadable)
{
    // 12,000 rules make an older file large enough to check that the converted file stays within
    // what the reader accepts.
    constexpr size_t kRules = 12'000;
    QString body;
    for (size_t index = 0; index < kRules; ++index)
        body += Named(QStringLiteral("Rule %1").arg(index),
                      QStringLiteral("<general><zero_files>false</zero_files><hidden_files>true</hidden_files>"
                                     "</general>")) +
                QStringLiteral("\r\n");
    RulesSandbox sandbox(Profiles(body, QString()));
    // 5 factory rules plus 12,000 user rules, none dropped as duplicates, since each name carries
    // its number.
    ASSERT_EQ(sandbox.State().rules.size(), 5 + kRules);
    EXPECT_FALSE(sandbox.FileUntouched());  // converted and written
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    ASSERT_EQ(sandbox.State().rules.size(), 5 + kRules);
    for (size_t index = 5; index < 5 + kRules; ++index) {
        // Rule 5 + n must be "Rule n", so the order survives the write and the second read.
        ASSERT_EQ(sandbox.Rule(index).name, QStringLiteral("Rule %1").arg(index - 5));
        ASSERT_TRUE(sandbox.Rule(index).zero_files) << index;
        ASSERT_TRUE(sandbox.Rule(index).hidden_files) << index;
    }
}

// A read-only older file is not replaced: its rules are converted for the run, a warning says why the file stays
// as it was, and the next start converts them again.
TEST(ScanningRules, ReadOnlyOlderRulesFileIsLeftAlone)
{
    MessageRecorder recorder;
    const QString body = Named(QStringLiteral("Mine"), QStringLiteral("<general><zero_files>false</zero_files>"
                                                                      "</general>"));
    // Only read bits are set for owner and group, with no write bit, so the converted file cannot
    // be written back.
    RulesSandbox sandbox(Profiles(body, QString()), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const ino_t inode = sandbox.FileInode();
    // Pass 0 checks the load done by the constructor, and pass 1 a second start. Both convert in
    // memory and give one read-only warning.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        if (start > 0) {
            recorder.Clear();
            ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
        }
        EXPECT_TRUE(sandbox.Rule(5).zero_files);
        EXPECT_TRUE(sandbox.FileUntouched());
        // The same inode shows the file was neither replaced nor rewritten.
        EXPECT_EQ(sandbox.FileInode(), inode);
        ASSERT_EQ(recorder.Messages().size(), 1);
        EXPECT_EQ(recorder.Messages()[0].type, QZ_MSG_WARNING);
        EXPECT_TRUE(recorder.Messages()[0].Text().contains(QStringLiteral("read-only")));
    }
}

TEST(ScanningRules, DialogWrittenFileReadsBack)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode(QStringLiteral("profiles"));
    const int profile = document.AddChildNode(root, QStringLiteral("profile"));
    // The name holds characters that XML must escape. Reading it back must give the original text,
    // not the escaped form.
    document.AddChildNode(profile, QStringLiteral("name"), QStringLiteral("A & B <1>"));
    const int general = document.AddChildNode(profile, QStringLiteral("general"));
    // With no icon path, an index of 6 is at least 5 and is kept as written.
    document.AddChildNodeInt(general, QStringLiteral("icon_index"), 6);
    document.AddChildNodeBool(general, QStringLiteral("hidden_files"), true);
    ScannerSandbox sandbox(false);
    ASSERT_TRUE(sandbox.SaveDataFile(QStringLiteral("qzRules.xml"), document));
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    ASSERT_EQ(sandbox.State().rules.size(), 6u);
    const QZ_PROFILE& rule = *sandbox.State().rules[5];
    EXPECT_EQ(rule.name, QStringLiteral("A & B <1>"));
    EXPECT_EQ(rule.icon_index, 6);
    EXPECT_TRUE(rule.hidden_files);
}

TEST(SettingsNumbers, ReadLikeStrtolAndClamped)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // Numbers read like strtol: leading whitespace is skipped, one sign is allowed, and digits run
    // until the first non-digit. No digits gives 0 ("-" and "+-3"), and values outside int32_t are
    // clamped to its limits.
    const Case cases[] = {
        {"42", 42},
        {"  -7", -7},
        {"\t\n+5x", 5},
        {"1 2", 1},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"2147483648", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-99999999999999999999999", std::numeric_limits<int32_t>::min()},
        {"00012", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadSettingsNumber(QLatin1String(c.text)), c.value) << c.text;
}
