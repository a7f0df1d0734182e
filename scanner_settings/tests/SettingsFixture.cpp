/*
 * Builds the scripted fixture that the settings tests share. SetUp fills a fresh state block in a
 * temporary data folder: two plug-in notices, two built-in parsers over one shared extension
 * table, a zip plug-in parser, an external converter, five extension records, eight icon swatches
 * and the factory rules. It then installs a scripted UI and a prompt handler. The scripted UI
 * passes each dialog to the next queued handler and counts dialogs that find none. The prompts
 * record every text, caption and owner and answer questions from a queue. TearDown checks that
 * every queued handler ran and that no dialog went unhandled, then uninstalls both seams.
 */
#include "SettingsFixture.h"

#include "DialogParts.h"
#include "TableCopies.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>

namespace {

// Starts from a value-initialised entry, so any field not set here stays zero.
QZ_PARSER_EXTENSION Entry(const char16_t* extension, uint32_t categories, int32_t priority, int32_t icon,
                          const char16_t* description)
{
    QZ_PARSER_EXTENSION entry{};
    SetFixedText(entry.extension, QString::fromUtf16(extension));
    entry.categories = categories;
    entry.priority = priority;
    SetFixedText(entry.description, QString::fromUtf16(description));
    entry.icon = icon;
    return entry;
}

// The hue steps by 45 degrees and wraps after eight indices: index 3 gives 135, and index 8 gives
// 0 like index 0. The eight swatches added in SetUp therefore all differ.
QImage Swatch(int index)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((index * 45) % 360, 200, 200));
    return image;
}

// The red channel comes from the text's hash, so the same text gives the same colour within a run;
// different texts can still share a colour.
QIcon ShellIcon(const QString& text)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(qHash(text) % 255, 120, 120));
    return QIcon(pixmap);
}

// The parser points into builtInExtensions at offset first, so that vector must be filled
// beforehand and never reallocated afterwards. For example, first 2 with count 3 covers jpg, png
// and xyz.
void AddBuiltInParser(QZ_SHARED_PARSER& state, const char16_t* guid, const char16_t* name, size_t first,
                      int count)
{
    QzParserInfoPtr parser = NewParserInfo();
    parser->kind = QZ_PARSER_BUILTIN;
    parser->guid = guid;
    parser->name = name;
    parser->majorVersion = 2;
    parser->minorVersion = 1;
    parser->extensions = state.builtInExtensions.data() + first;
    parser->extensionCount = count;
    state.parsers.push_back(std::move(parser));
}

// Each pair fills one category list of the record; lists not named keep their defaults, so an
// empty initializer leaves all of them untouched.
void AddExtension(QZ_SHARED_PARSER& state, const QString& text, const QString& comment, int32_t iconParser,
                  std::initializer_list<std::pair<QZE_CategoryList, QList<uint32_t>>> lists)
{
    auto record = std::make_unique<QZ_EXTENSION>();
    record->extension = text;
    record->comment = comment;
    record->iconParser = iconParser;
    for (const auto& [list, entries] : lists)
        record->List(list) = entries;
    state.extensions.push_back(std::move(record));
}

}  // namespace

QIcon CScriptedShell::iconForExtension(const QString& extension)
{
    // Kept so tests can check which extensions were asked for an icon.
    askedExtensions.append(extension);
    return ShellIcon(extension);
}

QIcon CScriptedShell::iconForPath(const QString& path)
{
    return ShellIcon(path);
}

QString CScriptedUi::chooseFile(QWidget*, const QString&, const QString&, const QString& filter)
{
    fileFilters.append(filter);
    // Answers are consumed in order; once the queue is empty every further call gets an empty
    // string.
    return chosenFiles.isEmpty() ? QString() : chosenFiles.takeFirst();
}

int CScriptedUi::runDialog(QDialog& dialog)
{
    if (handlers.empty()) {
        ++unexpectedDialogs;
        return QDialog::Rejected;
    }
    // The handler is taken off the queue before it runs, so a dialog it opens reaches the next
    // handler rather than this one.
    DialogHandler handler = std::move(handlers.front());
    handlers.pop_front();
    return handler(dialog);
}

void CScriptedPrompts::message(const QString& text, const QString& caption, PromptIcon, QWidget* owner)
{
    texts.append(text);
    captions.append(caption);
    owners.append(owner);
}

PromptButton CScriptedPrompts::ask(const QString& text, const QString& caption, PromptButtons, PromptIcon,
                                   PromptButton, QWidget* owner)
{
    texts.append(text);
    captions.append(caption);
    owners.append(owner);
    // A question with no queued answer is answered Cancel.
    if (answers.empty())
        return PromptCancel;
    const PromptButton answer = answers.front();
    answers.pop_front();
    return answer;
}

void AddFactoryRules(QZ_SHARED_PARSER& state)
{
    const char* const names[5] = {"Installation disk", "Directory tree only", "Directory tree with thumbnails",
                                  "Focused on Office documents", "Maximal details"};
    for (int i = 0; i < 5; ++i) {
        auto rule = std::make_unique<QZ_PROFILE>();
        rule->factory = true;
        rule->name = QString::fromLatin1(names[i]);
        rule->comment = QStringLiteral("Factory comment %1").arg(i + 1);
        rule->icon_index = -1;
        rule->text_filter = QStringLiteral("txt");
        // Each rule goes in twice: a copy into the rule table and the original into the templates,
        // so a test that edits a rule leaves its template as it was.
        state.rules.push_back(std::make_unique<QZ_PROFILE>(*rule));
        state.factoryTemplates.push_back(std::move(rule));
    }
    // The fifth rule, "Maximal details", gets exif in both tables, so rule and template stay
    // equal.
    state.rules[4]->exif = true;
    state.factoryTemplates[4]->exif = true;
}

void SettingsTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    state = std::make_unique<QZ_SHARED_PARSER>();
    // The trailing slash lets file names be appended to the data folder directly.
    state->dataFolder = dir.path() + QStringLiteral("/");

    auto builtIn = std::make_unique<QZ_PLUGIN_INFO>();
    *builtIn = QZ_PLUGIN_INFO{};
    builtIn->notice = u"Built-in parsers of Velkor";
    state->plugIns.push_back(std::move(builtIn));
    auto plugIn = std::make_unique<QZ_PLUGIN_INFO>();
    *plugIn = QZ_PLUGIN_INFO{};
    plugIn->notice = MallocText(QStringLiteral("Zip plug-in notice"));
    state->plugIns.push_back(std::move(plugIn));

    state->builtInExtensions = {
        Entry(u"txt", QZ_CATEGORY_TEXT, 10, 2, u"Text Document"),
        Entry(u"doc", QZ_CATEGORY_TEXT, 90, 3, u"Word Document"),
        Entry(u"jpg", QZ_CATEGORY_IMAGE | QZ_CATEGORY_METADATA, 50, 4, u"JPEG Picture"),
        Entry(u"png", QZ_CATEGORY_IMAGE, 50, 5, u"PNG Picture"),
        Entry(u"xyz", 64, 50, 5, u"No category"),
    };
    // The parser table's order fixes the indices the header's enum names: text 0, picture 1, zip
    // 2, external 3. The text parser takes entries 0 to 1 and the picture parser entries 2 to 4.
    AddBuiltInParser(*state, u"{TEXT}", u"Text parser", 0, 2);
    AddBuiltInParser(*state, u"{PICTURE}", u"Picture parser", 2, 3);

    const QZ_PARSER_EXTENSION zipEntries[] = {
        Entry(u"zip", QZ_CATEGORY_ARCHIVE, 20, 6, u"ZIP Archive"),
        Entry(u"jpg", QZ_CATEGORY_IMAGE, 80, 7, u"JPEG Image"),
        Entry(u"doc", QZ_CATEGORY_TEXT, 100, 3, u"Word file"),
        Entry(u"png", QZ_CATEGORY_IMAGE, 50, 7, u"PNG Image"),
    };
    QZ_PARSER_INFO zip{};
    zip.kind = QZ_PARSER_PLUGIN;
    zip.guid = u"{ZIP}";
    zip.name = u"Zip plug-in";
    zip.majorVersion = 1;
    zip.minorVersion = 5;
    // Index 1 names the second plug-in record, the one with the zip notice.
    zip.plugInIndex = 1;
    zip.extensions = const_cast<QZ_PARSER_EXTENSION*>(zipEntries);
    zip.extensionCount = 4;
    state->parsers.push_back(CopyParserInfo(zip));

    QzParserInfoPtr external = NewParserInfo();
    external->kind = QZ_PARSER_EXTERNAL;
    external->name = MallocText(QStringLiteral("Foo converter"));
    SetFixedText(external->commandPath, QStringLiteral("/usr/local/bin/footool.sh"));
    SetFixedText(external->commandTemplate, QStringLiteral("-i %1 -o %2"));
    state->parsers.push_back(std::move(external));

    // Extension records refer to parsers by their index in the parser table.
    AddExtension(*state, QStringLiteral("txt"), QStringLiteral("Text Document"), kTextParser,
                 {{QZ_LIST_TEXT, {QzListEntry(kTextParser, true)}}});
    AddExtension(*state, QStringLiteral("jpg"), QStringLiteral("JPEG Picture"), kPictureParser,
                 {{QZ_LIST_IMAGE, {QzListEntry(kPictureParser, true), QzListEntry(kZipPlugIn, false)}},
                  {QZ_LIST_METADATA, {QzListEntry(kPictureParser, true)}},
                  {QZ_LIST_MULTIMEDIA, {QzListEntry(kPictureParser, true)}}});
    AddExtension(*state, QStringLiteral("zip"), QStringLiteral("ZIP Archive"), kZipPlugIn,
                 {{QZ_LIST_ARCHIVE, {QzListEntry(kZipPlugIn, true)}}});
    // The foo extension's text list names the external converter; bar gets no lists at all.
    AddExtension(*state, QStringLiteral("foo"), QStringLiteral("Foo File"), QZ_ICON_SYSTEM_DEFAULT,
                 {{QZ_LIST_TEXT, {QzListEntry(kExternalParser, true)}}});
    AddExtension(*state, QStringLiteral("bar"), QStringLiteral("Bar File"), QZ_ICON_SYSTEM_DEFAULT, {});

    for (int i = 0; i < 8; ++i)
        state->smallIcons.Add(Swatch(i));
    state->smallIcons.overlay1 = 1;

    AddFactoryRules(*state);

    auto installed = std::make_unique<CScriptedUi>();
    // The raw pointer is taken before ownership moves into the installer, so tests and TearDown
    // can reach the scripted UI.
    ui = installed.get();
    CSettingsUi::install(std::move(installed));
    prompts = std::make_shared<CScriptedPrompts>();
    CPromptService::install(qApp, prompts);
}

void SettingsTest::TearDown()
{
    // Runs before the UI seam is reset, while ui still points at the installed object.
    EXPECT_TRUE(ui->handlers.empty()) << "a scripted dialog was not opened";
    EXPECT_EQ(ui->unexpectedDialogs, 0);
    CPromptService::uninstall();
    CSettingsUi::install(nullptr);
}

// accept or reject sets the result, and returning it lets a handler pass it straight back as
// runDialog's value.
int SettingsTest::Finish(QDialog& dialog, bool ok)
{
    if (ok)
        dialog.accept();
    else
        dialog.reject();
    return dialog.result();
}

void SettingsTest::Click(QWidget& root, int controlId)
{
    auto* button = Child<QAbstractButton>(root, ControlName(controlId));
    // A failed assertion leaves only Click, not the calling test.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << controlId;
    button->click();
}

void SnapshotTest::Save(QWidget& widget, const QString& name)
{
    // Showing the widget and handling events lets its layout settle before it is grabbed.
    widget.show();
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(m_folder).filePath(name + ".png"))) << name.toStdString();
}
