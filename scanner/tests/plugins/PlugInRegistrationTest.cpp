// Finding and registering plug-in parser libraries.
#include "qzcatalog/PlugInFinder.h"
#include "qzcatalog/PlugInRegistration.h"

#include "PlugInTestFolder.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QObject>

#include <dlfcn.h>

namespace {

// Turns a UTF-16 pointer from a record into a QString. A null pointer gives an empty QString, so a
// missing field fails the comparison instead of crashing the test.
QString text(const char16_t* value)
{
    return value ? QString::fromUtf16(value) : QString();
}

// RTLD_NOLOAD makes dlopen return a handle only when the library is already mapped into the
// process; it loads nothing. That handle adds a reference, so it is closed again at once to leave
// the count as it was.
bool isMapped(const QString& path)
{
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (module)
        dlclose(module);
    return module != nullptr;
}

// Collects what is sent to the log file while it lives.
class LogCapture {
public:
    // The receiver is tied to m_context and keeps only messages flagged for the log file; other
    // messages are ignored.
    LogCapture()
    {
        SetErrorMessageReceiver(&m_context, [this](const CErrorMessage& message) {
            if (message.flags & QZ_MSG_TO_LOG)
                lines.append(message.Text());
        });
    }
    // The lambda captures this, so the receiver must be cleared before the object goes away.
    ~LogCapture() { ClearErrorMessageReceiver(); }
    QStringList lines;

private:
    QObject m_context;
};

} // namespace

TEST(PlugInRegistration, RegistersLibrariesInNameOrderSkippingWhatDoesNotLoadOrRegister)
{
    PlugInTestFolder folder;
    // Not a library at all, so loading it fails; this gives the "Cannot load" line, which is the
    // first log entry.
    const QString junk = folder.AddFile(QStringLiteral("a_junk.so"), "not a library");
    // The g_good.txt copy is a working library, yet it is neither registered nor logged, so only
    // the .so files are tried.
    QStringList paths = {
        folder.Add("good", QStringLiteral("B_good.so")),     folder.Add("badrecords", QStringLiteral("c_bad.so")),
        folder.Add("noinfo", QStringLiteral("d_noinfo.so")), folder.Add("refuse", QStringLiteral("e_refuse.so")),
        folder.Add("throwinfo", QStringLiteral("f_throw.so")), folder.Add("good", QStringLiteral("g_good.txt")),
    };
    // Index 0 of plugIns holds the built-in record, so the first registered library gets plug-in
    // index 1.
    QZ_SHARED_PARSER state;
    AddBuiltInSet(state);
    LogCapture log;

    RegisterPlugIns(state, folder.Folder());

    // The built-ins, B_good.so and c_bad.so. The no-info, refusing and throwing libraries leave no
    // record behind.
    ASSERT_EQ(state.plugIns.size(), 3u);
    // notice and number come from the library's GetPlugInInfo, while folder and fileName are
    // filled in by registration. module is null because the library was unloaded after
    // registering.
    const QZ_PLUGIN_INFO& good = *state.plugIns[1];
    EXPECT_EQ(text(good.notice), QStringLiteral("Test plug-in notice"));
    EXPECT_EQ(good.number, 7u);
    EXPECT_EQ(text(good.folder), folder.Folder());
    EXPECT_EQ(text(good.fileName), QStringLiteral("B_good.so"));
    EXPECT_EQ(good.module, nullptr);
    // c_bad.so is kept because one of its six parsers is fit.
    EXPECT_EQ(text(state.plugIns[2]->fileName), QStringLiteral("c_bad.so"));

    // The good library's two parsers, then the only fit parser of the one with bad records.
    ASSERT_EQ(state.parsers.size(), 3u);
    // number is the index that was passed to GetParserInfo, and plugIn is the owning record's
    // index in state.plugIns.
    struct Expected {
        const char* guid;
        uint32_t number;
        uint32_t plugIn;
    };
    // GOOD-5 is number 5 because it comes from the sixth call, and its plugIn index of 2 is
    // c_bad.so; the five unfit parsers before it leave no entries.
    const Expected expected[] = {{"TEST-TEXT", 0, 1}, {"TEST-ARCHIVE", 1, 1}, {"GOOD-5", 5, 2}};
    for (size_t i = 0; i < 3; ++i) {
        const QZ_PARSER_INFO& parser = *state.parsers[i];
        EXPECT_EQ(text(parser.guid), QString::fromLatin1(expected[i].guid));
        EXPECT_EQ(parser.kind, uint32_t(QZ_PARSER_PLUGIN));
        EXPECT_EQ(parser.parserNumber, expected[i].number);
        EXPECT_EQ(parser.plugInIndex, expected[i].plugIn);
    }
    EXPECT_EQ(text(state.parsers[0]->name), QStringLiteral("Test Text Parser"));
    EXPECT_EQ(state.parsers[0]->majorVersion, 1);
    EXPECT_EQ(state.parsers[0]->minorVersion, 2);
    ASSERT_EQ(state.parsers[0]->extensionCount, 1);
    EXPECT_EQ(text(state.parsers[0]->extensions[0].extension), QStringLiteral("tst"));
    EXPECT_EQ(state.parsers[0]->extensions[0].icon, 23017);

    // Fixed texts that fill their fields are terminated; unknown category bits are dropped.
    const QZ_PARSER_EXTENSION& filled = state.parsers[2]->extensions[0];
    // The variant wrote twelve letters into this field with no terminator; only nine come back, so
    // the field's last unit gives way to the terminator.
    EXPECT_EQ(text(filled.extension), QStringLiteral("abcdefghi"));
    EXPECT_EQ(text(filled.description), QString(49, QLatin1Char('d')));
    // The library set 0x100 as well as the text bit.
    EXPECT_EQ(filled.categories, uint32_t(QZ_CATEGORY_TEXT));

    // The file that is no library and the libraries that did not register are logged; every library is
    // unloaded again.
    ASSERT_EQ(log.lines.size(), 4);
    // Only the start of the line is compared, since more text may follow the quoted path.
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("Cannot load plug-in '%1'").arg(junk))) << qPrintable(log.lines[0]);
    // All three are logged with 0x80004005, whether GetPlugInInfo is missing, throws, or returns
    // that code itself.
    const char* refused[] = {"d_noinfo.so", "e_refuse.so", "f_throw.so"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log.lines[i + 1], QStringLiteral("Plug-in '%1%2' did not register (0x80004005)")
                                        .arg(folder.Folder(), QLatin1String(refused[i])));
    // This includes the two libraries that registered, so registration does not keep any of them
    // loaded.
    for (const QString& path : paths)
        EXPECT_FALSE(isMapped(path)) << qPrintable(path);
}

TEST(PlugInRegistration, NoFolderMissingFolderOrRelativeFolderRegistersNothing)
{
    PlugInTestFolder folder;
    folder.Add("good", QStringLiteral("good.so"));
    // A relative folder would name the good plug-in from the current folder.
    const QString current = QDir::currentPath();
    // With the current folder at the root, "PlugIns/" would reach good.so if it were resolved.
    // Since nothing is registered, relative folders are turned away rather than resolved.
    ASSERT_TRUE(QDir::setCurrent(folder.Root()));
    for (const QString& path : {QString(), QStringLiteral("PlugIns/"), folder.Root() + QStringLiteral("/missing/")}) {
        QZ_SHARED_PARSER state;
        AddBuiltInSet(state);
        RegisterPlugIns(state, path);
        EXPECT_EQ(state.plugIns.size(), 1u) << qPrintable(path);
        EXPECT_TRUE(state.parsers.empty());
    }
    // Puts back the current folder for the tests that follow.
    QDir::setCurrent(current);
}

TEST(PlugInRegistration, ExportOfADependencyDoesNotCount)
{
    PlugInTestFolder folder;
    const QString path = folder.Add("borrowed", QStringLiteral("borrowed.so"));
    // RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    // dlsym on a handle searches the library and then the libraries it depends on. The symbol is
    // found here even though borrowed.so does not define it.
    EXPECT_NE(dlsym(module, "GetPlugInInfo"), nullptr);  // found in the library it links
    dlclose(module);

    QZ_SHARED_PARSER state;
    AddBuiltInSet(state);
    // Registration ignores the export it can only reach through the dependency, so nothing past
    // the built-in record is added.
    RegisterPlugIns(state, folder.Folder());
    EXPECT_EQ(state.plugIns.size(), 1u);
    EXPECT_TRUE(state.parsers.empty());
}

TEST(PlugInFinder, ExportsNeedALoadedLibraryThatDefinesThem)
{
    PlugInTestFolder folder;
    folder.Add("noinfo", QStringLiteral("noinfo.so"));
    CPlugInFinder finder(folder.Folder());
    QZ_PLUGIN_INFO plugIn{};
    int32_t count = 0;
    // No library has been loaded yet, so there is nothing to query.
    EXPECT_EQ(finder.GetPlugInInfo(&plugIn, &count), QZ_E_INVALIDARG);

    void* module = nullptr;
    ASSERT_EQ(finder.FindFirst(&module), QZ_S_OK);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(finder.FileName(), QStringLiteral("noinfo.so"));
    // A library is loaded now, but it has no GetPlugInInfo export.
    EXPECT_EQ(finder.GetPlugInInfo(&plugIn, &count), QZ_E_FAIL);
    // The folder holds only one file, so the next step reports the end with 1 and clears module.
    EXPECT_EQ(finder.FindNext(&module), 1);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(finder.GetParserInfo(0, nullptr), QZ_E_INVALIDARG);
}
