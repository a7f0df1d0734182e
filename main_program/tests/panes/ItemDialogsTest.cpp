// The properties sheet, the rename dialog, the search progress dialog, and the frame's delete.
#include "AppFixture.h"
#include "ModelTestSupport.h"
#include "frame/OutputList.h"
#include "PaneTestSupport.h"
#include "panes/PropertyDialogs.h"
#include "panes/SearchProgressDlg.h"

#include "qzshared/EditEx.h"
#include "qzshared/ErrorMessage.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace pane_test;

namespace {

// Replaces a field's text as the user does, within the field's length.
void Type(QLineEdit* field, const QString& text)
{
    // Selecting everything first makes insert replace the whole text instead of adding at the
    // cursor. An empty string therefore clears the field. The inserted text is cut to the field's
    // maxLength, so a test can check both what a user can type and what is stored.
    field->selectAll();
    field->insert(text);
}

// Each test gets a fresh temporary directory, settings store, data source and event bus. Changes
// made on disk by one test never reach another.
class ItemDialogsTest : public ::testing::Test {
protected:
    // A directory catalogue whose folder Photos holds the volumes "CD 12" and "Disk 2".
    ItemDialogsTest()
        : m_store(m_dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat)
        , m_source(m_store)
    {
        // The catalogue is written to disk before the data source opens it. The source can then
        // list Photos and both volumes from its first enumeration.
        const QString root = m_dir.filePath(QStringLiteral("catalog"));
        QDir().mkpath(root + QStringLiteral("/Photos"));
        CArchiveCatalog catalogue;
        catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, root);
        catalogue.SetCurrentFolder(QStringLiteral("\\Photos"));
        // "CD 12" holds a single 10-byte file and keeps no alias. "Disk 2" holds no files and
        // carries the alias "memo" that the rename and sheet tests start from.
        model_test::AddVolume(catalogue, QStringLiteral("CD 12"), 1, [](CArchiveVolume* volume) {
            model_test::AddFile(volume, model_test::Item(QStringLiteral("song.mp3"), 0x20, 10));
        });
        model_test::AddVolume(catalogue, QStringLiteral("Disk 2"), 1, {}, QStringLiteral("memo"));
        EXPECT_EQ(m_source.Open(root, QString()), QZ_S_OK);
        // Three spies, one per view kind, each record the events the bus delivers to their kind.
        // Tests count them to see whether a change was announced to the tree, the lists and the
        // information pane.
        m_bus.Register(&m_tree);
        m_bus.Register(&m_lists);
        m_bus.Register(&m_panes);
    }

    // The absolute identifier of a child of the root, of Photos or of a volume, as the data source lists it.
    CCatalogItemIDList Child(const CCatalogItemIDList& parent, const QString& name)
    {
        CCatalogItemList children;
        // Enumeration lists only the direct children. DetachChildren then moves them into the
        // local list, where they are identifiers relative to the parent.
        EXPECT_EQ(m_source.EnumChildren(parent, 0, nullptr, nullptr), QZ_S_OK);
        m_source.DetachChildren(&children);
        for (const CCatalogItemIDList& child : children) {
            if (PathOf(child) == name) {
                // A child is appended to a copy of its parent, so the result is the absolute path
                // the dialogs need. The parent itself stays unchanged for the next lookup.
                CCatalogItemIDList full = parent;
                full.AddPidl(child);
                return full;
            }
        }
        // On a miss the test is marked failed but carries on with an empty identifier. Later
        // expectations then fail instead of the whole test stopping here.
        ADD_FAILURE() << "no " << name.toStdString();
        return {};
    }
    CCatalogItemIDList Volume(const QString& name)
    {
        CCatalogItemIDList root;
        // Volumes sit one level below Photos, so the lookup walks root, then Photos, then the
        // volume. Every call enumerates again, so volumes added or renamed after the fixture was
        // built are found.
        m_source.GetRootIdentifier(root);
        return Child(Child(root, QStringLiteral("Photos")), name);
    }
    QString AliasOf(const CCatalogItemIDList& identifier)
    {
        SCatalogElement element;
        // The identifier's element record is read each time. Calling it on a freshly looked-up
        // identifier gives the values now stored, not the ones seen before an edit.
        identifier.GetElementInfo(0, -1, &element);
        return element.alias;
    }
    // Name, alias and user index of a volume as stored.
    QStringList TextsOf(const CCatalogItemIDList& identifier)
    {
        SCatalogElement element;
        identifier.GetElementInfo(0, -1, &element);
        return {element.name, element.alias, element.text};
    }

    // A show event of the items with their details; the record lives as long as the fixture.
    CViewEvent& ShowEvent(CCatalogItemList items)
    {
        // The event keeps pointers into m_items, so the items are stored in the fixture rather
        // than in a temporary. A new call replaces both items and event, so a dialog built from an
        // earlier event must be gone before the next call; the loops below destroy each dialog at
        // the end of its iteration.
        m_items = std::move(items);
        m_details = std::make_shared<CItemDetails>();
        m_details->items = m_items;
        // The data source fills the details for exactly the items in the event. The details are
        // shared with the event, so dialogs read the same record the fixture holds.
        m_source.GetItemDetails(m_details.get());
        m_event = std::make_unique<CViewEvent>(VIEW_EVENT_SHOW_ITEMS);
        m_event->dataSource = &m_source;
        for (CCatalogItemIDList& item : m_items)
            m_event->AddItem(&item);
        m_event->itemDetails = m_details;
        return *m_event;
    }


    // The members are initialised in declaration order. m_dir must come before m_store, whose file
    // path is taken from the directory in the constructor.
    QTemporaryDir m_dir;
    QSettings m_store;
    CCatalogDataSource m_source;
    CViewEventBus m_bus;
    BusSpy m_tree{VIEW_KIND_CATALOG_TREE};
    BusSpy m_lists{VIEW_KIND_LIST_WINDOW};
    BusSpy m_panes{VIEW_KIND_INFORMATION_PANE};
    // The scope records every message text in prompts->texts. It answers questions from
    // prompts->answers, so no message box waits for a user.
    PromptScope m_prompts;
    CCatalogItemList m_items;
    CItemDetailsPtr m_details;
    std::unique_ptr<CViewEvent> m_event;
};

}  // namespace

TEST_F(ItemDialogsTest, PropertiesOfThreeItemsCountFoldersAndGreyMixedAttributes)
{
    const CCatalogItemIDList disk = VolumePath();
    CCatalogItemIDList folder = disk;
    // Docs exists only as an identifier built here, not on disk. It counts as the one folder among
    // the three items.
    folder.AppendVolumeFolder(QStringLiteral("Docs"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr,
                              true, 0x11);
    CPropertyDialog sheet(ShowEvent({FileIn(disk, QStringLiteral("a.txt"), 0x21, 1000), folder,
                                     FileIn(disk, QStringLiteral("b.txt"), 0x21, 24)}),
                          &m_bus);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Properties"));
    CPropPageGeneral* page = sheet.Page();
    EXPECT_EQ(page->objectName(), QStringLiteral("idd_197"));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Multiple Items Properties"));
    // The count covers all three items, and the folder is also counted on its own. Two files plus
    // one folder give "3 Items, 1 Folders".
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("idc_1078"))->text(), QStringLiteral("3 Items, 1 Folders"));
    EXPECT_FALSE(page->Field(1077)->text().isEmpty());
    // R is common to all, A only to the files; the other letter fields stay empty.
    const struct {
        int id;
        const char* text;
        bool enabled;
    } letters[] = {{1082, "R", true}, {1088, "A", false}, {1089, "", true}, {1090, "", true}, {1091, "", true}};
    for (const auto& letter : letters) {
        EXPECT_EQ(page->Field(letter.id)->text(), QString::fromLatin1(letter.text)) << letter.id;
        EXPECT_EQ(page->Field(letter.id)->isEnabled(), letter.enabled) << letter.id;
    }
    // Nothing has been edited yet, so Apply starts disabled.
    EXPECT_FALSE(sheet.Buttons()->button(QDialogButtonBox::Apply)->isEnabled());
}

TEST_F(ItemDialogsTest, SingleItemPageShowsItsColumns)
{
    // A single item gets page idd_196 instead of the multi-item idd_197. Its name and alias appear
    // in fields 1053 and 1054.
    CPropertyDialog sheet(ShowEvent({FileIn(VolumePath(), QStringLiteral("a.txt"), 0x21, 1000, QStringLiteral("memo"))}),
                          &m_bus);
    CPropPageGeneral* page = sheet.Page();
    EXPECT_EQ(page->objectName(), QStringLiteral("idd_196"));
    EXPECT_EQ(page->Field(1053)->text(), QStringLiteral("a.txt"));
    EXPECT_EQ(page->Field(1054)->text(), QStringLiteral("memo"));
    EXPECT_FALSE(page->Field(1062)->text().isEmpty());
    // The length field takes focus only by a click, so tabbing skips it.
    EXPECT_EQ(page->Field(1062)->focusPolicy(), Qt::ClickFocus);
}

TEST_F(ItemDialogsTest, VolumePropertiesShowPlaceSourceAndLength)
{
    // These volumes are added to the catalogue the fixture already opened. Volume() enumerates
    // again, so the data source still finds them.
    CArchiveCatalog catalogue;
    catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_dir.filePath(QStringLiteral("catalog")));
    catalogue.SetCurrentFolder(QStringLiteral("\\Photos"));
    model_test::AddVolume(catalogue, QStringLiteral("Walk Disc 1"), 1, [](CArchiveVolume* volume) {
        model_test::AddFile(volume, model_test::Item(QStringLiteral("map.pdf"), 0x20, 1500));
        const CArchiveFolderItem day = model_test::Item(QStringLiteral("Day 1"), 0x10);
        ASSERT_EQ(volume->CreateFolder(&day), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("Day 1")), QZ_S_OK);
        model_test::AddFile(volume, model_test::Item(QStringLiteral("path.gpx"), 0x20, 2600));
    });
    model_test::AddVolume(catalogue, QStringLiteral("Songs"), 1, [](CArchiveVolume* volume) {
        for (const char* track : {"Track01.cda", "Track02.cda"})
            model_test::AddFile(volume,
                                model_test::Item(QString::fromLatin1(track), 0x21 | QZ_ATTR_AUDIO_TRACK, 62500));
    });
    // The files at every level; tracks alone give their duration; an empty volume holds nothing.
    const struct {
        const char* name;
        const char* length;
    } volumes[] = {{"Walk Disc 1", "4 KB"}, {"Songs", "2:05"}, {"CD 12", "0 KB"}};
    for (const auto& volume : volumes) {
        const QString name = QString::fromLatin1(volume.name);
        // Each iteration builds its own event and sheet. The sheet is destroyed before the next
        // ShowEvent replaces the items it points to.
        CPropertyDialog sheet(ShowEvent({Volume(name)}), &m_bus);
        CPropPageGeneral* page = sheet.Page();
        // The place field shows the catalogue path under "\Root", not the volume's own name. The
        // source field shows "/media/" followed by the volume name.
        EXPECT_EQ(page->Field(1061)->text(), QStringLiteral("\\Root\\Photos")) << volume.name;
        EXPECT_EQ(page->Field(1063)->text(), QStringLiteral("/media/") + name) << volume.name;
        EXPECT_EQ(page->Field(1062)->text(), QString::fromLatin1(volume.length)) << volume.name;
    }
}

TEST_F(ItemDialogsTest, RenameChecksNamesAndReportsTheChange)
{
    // Each case: new name, new alias, expected message, closed, whether the change is told.
    const struct {
        QString name;
        const char* alias;
        QString message;
        bool closed;
        bool changed;
    } cases[] = {
        {QStringLiteral("a:b"), "memo", QStringLiteral("A name cannot contain \":\"."), false, false},
        {QStringLiteral("a/b"), "memo", QStringLiteral("A name cannot contain \"/\"."), false, false},
        {QStringLiteral("a\\b"), "memo", QStringLiteral("A name cannot contain \"\\\"."), false, false},
        {QStringLiteral("a\tb"), "memo",
         QStringLiteral("A name cannot contain control characters such as tabs or line breaks."), false, false},
        {QStringLiteral(".."), "memo", QStringLiteral("\".\" and \"..\" cannot be names."), false, false},
        {QString(), "memo", QStringLiteral("A name cannot be empty."), false, false},
        {QString(257, u'n'), "memo", QStringLiteral("A name can have at most 256 characters; this one has 257."), false,
         false},
        {QString(300, u'n'), "memo", QStringLiteral("A name can have at most 256 characters; this one has 300."), false,
         false},
        {QStringLiteral("CD 12"), "memo",
         QStringLiteral("The file/folder already exists\n\n\"Disk 2\" cannot be renamed to \"CD 12\": another item "
                        "in its place has that name."),
         false, false},
        {QStringLiteral("Disk 2"), "note", QString(), true, true},  // the alias alone: no name check
        {QStringLiteral("Disk 2"), "note", QString(), true, false},  // nothing changed
    };
    // The cases run in order against the same stored volume. The "nothing changed" case depends on
    // the case before it having already stored the alias "note".
    for (const auto& rename : cases) {
        SCOPED_TRACE(rename.name.toStdString());
        // The prompts and all three spies are cleared, so each case counts only its own messages
        // and events.
        m_prompts.prompts->texts.clear();
        m_tree.events.clear();
        m_lists.events.clear();
        m_panes.events.clear();
        CRenameDialog dialog(ShowEvent({Volume(QStringLiteral("Disk 2"))}), &m_bus);
        EXPECT_EQ(dialog.objectName(), QStringLiteral("idd_186"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rename"));
        dialog.show();
        // The 257- and 300-character names reach the check whole, because the name field is not
        // cut to a length. The message can then report the count that was typed.
        Type(dialog.Field(1053), rename.name);
        Type(dialog.Field(1054), QString::fromLatin1(rename.alias));
        // accept() runs the checks first. A refused name shows its message and leaves the dialog
        // not accepted, while a valid one closes it.
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, rename.closed);
        EXPECT_EQ(m_prompts.prompts->texts.join(QString()), rename.message);
        // Messages about the name's content return focus to the name field. The duplicate message
        // ends in "name." rather than "names.", so it is not checked here.
        if (rename.message.startsWith(QStringLiteral("A name")) || rename.message.endsWith(QStringLiteral("names."))) {
            EXPECT_EQ(dialog.focusWidget(), dialog.Field(1053));
        }
        // An announcement reaches all three view kinds together, or none at all. Both a refused
        // name and an unchanged item send nothing.
        EXPECT_EQ(m_tree.events.size(), rename.changed ? 1u : 0u);
        EXPECT_EQ(m_lists.events.size(), rename.changed ? 1u : 0u);
        EXPECT_EQ(m_panes.events.size(), rename.changed ? 1u : 0u);
        if (rename.changed) {
            EXPECT_EQ(m_tree.events[0].code, VIEW_EVENT_PROPERTIES_CHANGED);
            EXPECT_EQ(m_tree.events[0].senderKind, VIEW_KIND_PROPERTIES_PAGE);
            EXPECT_EQ(m_tree.events[0].items.size(), 2);
            EXPECT_TRUE(m_panes.events[0].hasDetails);
        }
    }
    // Only the alias-only case wrote anything, so the stored alias is "note". Every refused name
    // left the volume as it was.
    EXPECT_EQ(AliasOf(Volume(QStringLiteral("Disk 2"))), QStringLiteral("note"));
}

// Names the check lets through but the file system refuses (255 bytes at most): the dialog stays open and says
// why in the system's words; nothing changes.
TEST_F(ItemDialogsTest, RenameShowsWhyTheFileSystemRefusedTheName)
{
    CCatalogItemIDList root;
    m_source.GetRootIdentifier(root);
    const struct {
        CCatalogItemIDList item;
        QString oldName;
        QString newName;
    } cases[] = {
        {Child(root, QStringLiteral("Photos")), QStringLiteral("Photos"), QString(128, QChar(0xE9))},  // 256 bytes
        {Volume(QStringLiteral("Disk 2")), QStringLiteral("Disk 2"), QString(253, u'v')},  // 257 with ".qzs"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldName.toStdString());
        m_prompts.prompts->texts.clear();
        m_tree.events.clear();
        CRenameDialog dialog(ShowEvent({c.item}), &m_bus);
        dialog.show();
        Type(dialog.Field(1053), c.newName);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The expected reason comes from the same system error text for ENAMETOOLONG. The
        // comparison therefore does not depend on the system's language.
        const QString reason = qt_error_string(ENAMETOOLONG);
        EXPECT_EQ(m_prompts.prompts->texts,
                  QStringList{QStringLiteral("\"%1\" cannot be renamed.\n%2").arg(c.oldName, reason)});
        EXPECT_TRUE(m_tree.events.empty());
    }
    // Neither refusal changed anything, so Disk 2 keeps its alias "memo".
    EXPECT_EQ(AliasOf(Volume(QStringLiteral("Disk 2"))), QStringLiteral("memo"));
}

// Rename starts with the first text the item lets the user change focused and selected, so typing replaces it.
TEST_F(ItemDialogsTest, RenameStartsInTheFirstEditableFieldWithItsTextSelected)
{
    const struct {
        CCatalogItemIDList item;
        int field;
        const char* text;
    } cases[] = {
        {Volume(QStringLiteral("Disk 2")), 1053, "Disk 2"},
        {Child(Volume(QStringLiteral("CD 12")), QStringLiteral("song.mp3")), 1054, ""},  // a file keeps its name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        CRenameDialog dialog(ShowEvent({c.item}), &m_bus);
        dialog.show();
        // Focus is only settled once the window is active. Without an active window the focus
        // checks below would be meaningless, so the test stops.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(QApplication::focusWidget(), dialog.Field(c.field));
        EXPECT_EQ(dialog.Field(c.field)->selectedText(), QString::fromLatin1(c.text));
        // Keys go to whichever widget has focus. Ending with exactly "Typed" shows the selected
        // old text was replaced, not added to.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typed"));
        EXPECT_EQ(dialog.Field(c.field)->text(), QStringLiteral("Typed"));
    }
}

TEST_F(ItemDialogsTest, SheetAppliesEditsAndKeepsAFailedOneModified)
{
    CPropertyDialog sheet(ShowEvent({Volume(QStringLiteral("Disk 2"))}), &m_bus);
    CPropPageGeneral* page = sheet.Page();
    EXPECT_EQ(page->objectName(), QStringLiteral("idd_196"));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Item Properties"));
    // The sheet starts from the stored alias "memo". Later the rename must carry it over to "Disk
    // 3".
    EXPECT_EQ(page->Field(1054)->text(), QStringLiteral("memo"));
    EXPECT_EQ(page->Field(1062)->focusPolicy(), Qt::ClickFocus);  // shown only
    QLineEdit* name = page->Field(1053);
    ASSERT_FALSE(name->isReadOnly());
    // Alias and index stop at their columns' lengths; a name is not cut, its check counts what was typed.
    EXPECT_EQ(page->Field(1054)->maxLength(), 260);
    EXPECT_EQ(page->Field(1055)->maxLength(), 44);
    QPushButton* apply = sheet.Buttons()->button(QDialogButtonBox::Apply);
    EXPECT_FALSE(apply->isEnabled());
    // clear() alone is not a user edit. The key clicks after it are what enable Apply.
    name->clear();
    QTest::keyClicks(name, QStringLiteral("CD 12"));
    EXPECT_TRUE(apply->isEnabled());
    // Renaming to an existing sibling fails. The page then stays modified and Apply keeps the
    // changes available to retry.
    apply->click();
    EXPECT_TRUE(page->IsModified());
    EXPECT_EQ(m_prompts.prompts->texts,
              QStringList{QStringLiteral("The file/folder already exists\n\n\"Disk 2\" cannot be renamed to \"CD 12\": "
                                         "another item in its place has that name.")});
    sheet.accept();  // OK applies first and stays open when that fails
    // The result stays Rejected because accept() applied the same failing name and did not close
    // the sheet.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);

    name->clear();
    QTest::keyClicks(name, QStringLiteral("Disk 3"));
    // A valid name lets the same accept() apply and close the sheet. It clears the modified state
    // and sends one announcement.
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(page->IsModified());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(m_tree.events.size(), 1u);
    EXPECT_EQ(AliasOf(Volume(QStringLiteral("Disk 3"))), QStringLiteral("memo"));
}

// Every field takes what a volume record keeps (260 characters of alias, 44 of user index); OK writes only the
// field the user edited and leaves the others as stored.
TEST_F(ItemDialogsTest, SheetWritesOnlyTheEditedFieldAndKeepsLongValuesWhole)
{
    CArchiveCatalog catalogue;
    catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_dir.filePath(QStringLiteral("catalog")));
    catalogue.SetCurrentFolder(QStringLiteral("\\Photos"));
    // 1 + 259 = 260 characters fills the alias column exactly. 20 + 24 = 44 fills the user index
    // column exactly.
    const QString alias = QStringLiteral("A") + QString(259, u'a');
    const QString index = QStringLiteral("ABCDEFGHIJ0123456789") + QString(24, u'i');
    const struct {
        int field;
        QString typed;
        QStringList stored;  // name, alias, user index after OK
    } cases[] = {
        {1054, QStringLiteral("new alias"), {QStringLiteral("Long 0"), QStringLiteral("new alias"), index}},
        {1055, QString(50, u'x'), {QStringLiteral("Long 1"), alias, QString(44, u'x')}},
        {1053, QStringLiteral("Renamed"), {QStringLiteral("Renamed"), alias, index}},
    };
    // Each case edits its own fresh volume "Long i", so an edit in one case cannot show up in the
    // stored values of another.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].field);
        const QString name = QStringLiteral("Long %1").arg(i);
        model_test::AddVolume(catalogue, name, 1, {}, alias, index);
        CPropertyDialog sheet(ShowEvent({Volume(name)}), &m_bus);
        CPropPageGeneral* page = sheet.Page();
        EXPECT_EQ((QStringList{page->Field(1053)->text(), page->Field(1054)->text(), page->Field(1055)->text()}),
                  (QStringList{name, alias, index}));
        // Typing 50 characters into the index field is cut to its 44 by Type's insert, so 44 x's
        // are stored.
        Type(page->Field(cases[i].field), cases[i].typed);
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        // The volume is looked up by its expected stored name. In the rename case it is found only
        // as "Renamed", which proves the rename was written along with the untouched alias and
        // index.
        EXPECT_EQ(TextsOf(Volume(cases[i].stored.first())), cases[i].stored);
    }
}

namespace {

// A search that walks 1000 places, polling the cancel flag every 10 ms; results counts the places passed.
int32_t SlowSearch(CProgressStatus* progress, int* results)
{
    // Uncancelled, 1000 places of at least 10 ms each take ten seconds or more. A working stop is
    // therefore what keeps the test short.
    for (int place = 0; place < 1000; ++place) {
        progress->SetProgressText(QStringLiteral("\\Photos\\Disk %1\\").arg(place));
        QElapsedTimer waited;
        waited.start();
        // Pending events, such as the stopper's timer and the clicks or keys it sends, are handled
        // in slices of up to 5 ms while each place waits.
        while (waited.elapsed() < 10)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The cancel flag is read after the wait and before counting. A place cut short by a stop
        // is never added to results.
        if (progress->GetCancelStatus())
            return QZ_S_SEARCH_CANCELLED;
        ++*results;
    }
    return QZ_S_OK;
}

}  // namespace

TEST_F(ItemDialogsTest, CancelEscapeAndCloseOnlyStopTheSearch)
{
    // Each way of asking to stop: the search ends at its next poll, the dialog closes, results stay.
    const std::function<void(CSearchProgressDlg&)> stops[] = {
        [](CSearchProgressDlg& dialog) { dialog.CancelButton()->click(); },
        [](CSearchProgressDlg& dialog) {
            // The key event is delivered straight to the dialog and handled before sendEvent
            // returns. The visibility check right after it then sees the state the key left.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &escape);
        },
        [](CSearchProgressDlg& dialog) { dialog.close(); },
    };
    for (const auto& stop : stops) {
        int results = 0;
        bool visibleAfterStop = false;
        // The callback's return value becomes the dialog's Result(). Its progress object is the
        // one whose cancel flag the stops set.
        CSearchProgressDlg dialog([&results](CProgressStatus* progress) { return SlowSearch(progress, &results); });
        // The stop comes once the search passed a few places, however slowly the machine gets it there.
        QTimer stopper;
        stopper.setInterval(5);
        // The dialog is the connection's context, so the slot cannot run after the dialog is
        // destroyed. The timer also stops before stop() is called, so each stop happens exactly
        // once.
        QObject::connect(&stopper, &QTimer::timeout, &dialog, [&] {
            if (results < 3)
                return;
            stopper.stop();
            stop(dialog);
            // Visibility is sampled at the moment of the stop. It shows the dialog did not close
            // until the search returned at its next poll.
            visibleAfterStop = dialog.isVisible();
        });
        stopper.start();
        dialog.exec();
        EXPECT_TRUE(visibleAfterStop);  // the dialog waits for the search
        EXPECT_EQ(dialog.Result(), QZ_S_SEARCH_CANCELLED);
        // A count above 0 and below 1000 shows the search ended early and kept the places already
        // passed.
        EXPECT_GT(results, 0);
        EXPECT_LT(results, 1000);
        EXPECT_EQ(dialog.GetCancelStatus(), 1);
        // The path field still shows the last progress text the search set before it was stopped.
        EXPECT_TRUE(dialog.PathField()->text().startsWith(QStringLiteral("\\Photos\\Disk ")));
        EXPECT_TRUE(dialog.PathField()->IsFolderPathDelimiterEnabled());
    }
}

// The frame's delete over a directory catalogue: Photos and Music (folders), Audio (volume).
class FrameDeleteTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first. The catalogue is then built on disk before Start, so the data
        // source the app opens already sees Music, Photos and Audio.
        AppFixture::SetUp();
        m_root = m_dir.filePath(QStringLiteral("catalog"));
        QDir().mkpath(m_root + QStringLiteral("/Music"));
        QDir().mkpath(m_root + QStringLiteral("/Photos"));
        CArchiveCatalog catalogue;
        catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root);
        model_test::AddVolume(catalogue, QStringLiteral("Audio"), 2);
        SAppSeams seams = Seams();
        // Whatever store location the app asks for, the factory opens the test catalogue at
        // m_root.
        seams.dataSourceFactory = [this](QSettings& store, IIconSource* icons, const QString&, const QString&) {
            return CreateCatalogDataSource(store, icons, m_root, QString());
        };
        m_app = Start(std::move(seams));
        // The prompts scope is created after Start. It is reset and the spy unregistered before
        // Shutdown, the reverse of setup order.
        m_prompts.emplace();
        m_app->EventBus()->Register(&m_spy);
    }
    void TearDown() override
    {
        m_app->EventBus()->Unregister(&m_spy);
        m_prompts.reset();
        Shutdown(m_app);
    }

    // The identifier is built straight from the root without asking the data source. Items that do
    // not exist on disk, such as Docs, can still be named.
    CCatalogItemIDList Node(const QString& name, uint8_t kind)
    {
        CCatalogItemIDList identifier;
        m_app->DataSource()->GetRootIdentifier(identifier);
        if (kind == QZ_KIND_CATALOGUE_FOLDER)
            identifier.AppendCatalogueFolder(name, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
        else if (kind == QZ_KIND_VOLUME_FOLDER)
            identifier.AppendVolumeFolder(name, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
        else
            identifier.AppendVolume(kind, name, std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
        return identifier;
    }

    QString m_root;
    std::unique_ptr<CCatalogApp> m_app;
    BusSpy m_spy{VIEW_KIND_CATALOG_TREE};
    std::optional<PromptScope> m_prompts;  // after the start, which installs the program's message boxes
};

TEST_F(FrameDeleteTest, DeleteAsksThenDeletesOrReports)
{
    CMainFrame* frame = m_app->MainFrame();
    const CCatalogItemList music = {Node(QStringLiteral("Music"), QZ_KIND_CATALOGUE_FOLDER)};

    // The answer queue replies No to the confirmation. DeleteItems returns false and the Music
    // directory stays.
    m_prompts->prompts->answers = {PromptNo};
    EXPECT_FALSE(frame->DeleteItems(music));
    EXPECT_TRUE(QDir(m_root + QStringLiteral("/Music")).exists());
    EXPECT_EQ(m_prompts->prompts->texts, QStringList{QStringLiteral("Do you want to delete selected items?")});

    m_prompts->prompts->answers = {PromptYes};
    // A Yes removes the directory and sends one ITEMS_MOVED event, with the main frame as sender.
    EXPECT_TRUE(frame->DeleteItems(music));
    EXPECT_FALSE(QDir(m_root + QStringLiteral("/Music")).exists());
    ASSERT_EQ(m_spy.events.size(), 1u);
    EXPECT_EQ(m_spy.events[0].code, VIEW_EVENT_ITEMS_MOVED);
    EXPECT_EQ(m_spy.events[0].senderKind, VIEW_KIND_MAIN_FRAME);

    // A folder inside a volume cannot be deleted here: the error, no event.
    m_spy.events.clear();
    // The row count is taken before the call, so a new message row can be told apart from older
    // ones.
    const int before = frame->GetOutputList(OUTPUT_LIST_MESSAGES)->RowCount();
    m_prompts->prompts->answers = {PromptYes};
    // The list mixes a catalogue folder with a folder inside a volume. The call fails as a whole:
    // Photos is not deleted even though it comes first and could be.
    EXPECT_FALSE(frame->DeleteItems({Node(QStringLiteral("Photos"), QZ_KIND_CATALOGUE_FOLDER),
                                     Node(QStringLiteral("Docs"), QZ_KIND_VOLUME_FOLDER)}));
    EXPECT_TRUE(m_spy.events.empty());
    COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    ASSERT_GT(messages->RowCount(), before);
    // Column 2 of the newest row holds the message text.
    EXPECT_TRUE(messages->RowText(messages->RowCount() - 1, 2).contains(QStringLiteral("Error during delete operation")));
    EXPECT_TRUE(QDir(m_root + QStringLiteral("/Photos")).exists());
}

TEST_F(FrameDeleteTest, PathListTakesFoldersAndVolumesOfOneCatalogue)
{
    CMainFrame* frame = m_app->MainFrame();
    CArchivePathList list;
    uint16_t index = 0;
    // An empty list succeeds and sets the index to 0xFFFF rather than to 0.
    EXPECT_EQ(frame->BuildPathList(&list, {}, &index), QZ_S_OK);
    EXPECT_EQ(index, 0xFFFF);
    EXPECT_EQ(frame->BuildPathList(&list,
                                   {Node(QStringLiteral("Photos"), QZ_KIND_CATALOGUE_FOLDER),
                                    Node(QStringLiteral("Audio"), 9)},
                                   &index),
              QZ_S_OK);
    // With a folder and a volume, the index comes back 0. The entries keep the input order: folder
    // first, then volume.
    EXPECT_EQ(index, 0);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0)->type, QZ_ARCHIVE_PATH_FOLDER);
    EXPECT_EQ(list.at(1)->type, QZ_ARCHIVE_PATH_VOLUME);
    list.RemoveAllWithObjects();
}
