// What the list window and item operation tests share: the model's catalogues, identifiers into them, a
// recording main frame, a spy on the event bus, and a search sink.
#pragma once

#include "views/FrameActions.h"
#include "ModelTestSupport.h"
#include "app/ViewEventBus.h"

#include "qzarchive/ArchiveSearch.h"
#include "qzshared/ProgressStatus.h"

#include <QMenu>

namespace views_test {

using namespace model_test;

// Passes both straight to InDirectory, with the folder list {"Photos"} and the name "Disk 1".
inline CCatalogItemIDList Disk1(bool both = false)
{
    return InDirectory(both, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"));
}

// The one-element identifier of a file in a volume.
inline CCatalogItemIDList FileElement(const QString& name)
{
    CCatalogItemIDList file;
    // A bare file element with no alias, numbers, times, size or icons, meant to be appended to a
    // volume path with Joined.
    file.AppendVolumeFile(name, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, QZ_NO_SIZE, false, 0,
                          QZ_NO_ICON, QZ_NO_ICON);
    return file;
}

inline CCatalogItemIDList FolderElement(const QString& name)
{
    CCatalogItemIDList folder;
    // A bare folder element with no number or times, for use with Joined.
    folder.AppendCatalogueFolder(name, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    return folder;
}

// first is taken by value, so the caller's identifier is untouched. For example, Joined(Disk1(),
// FileElement("a.jpg")) is Disk1's path with a.jpg as its last element.
inline CCatalogItemIDList Joined(CCatalogItemIDList first, const CCatalogItemIDList& second)
{
    first.AddPidl(second);
    return first;
}

inline QString LastName(const CCatalogItemIDList& identifier)
{
    QString name;
    // The index -1 asks for the last element's name.
    identifier.GetElementName(0, -1, name, nullptr);
    return name;
}

// The texts of a menu's actions in order; a submenu as its title followed by its items in brackets.
inline QStringList MenuTexts(const QMenu& menu)
{
    QStringList texts;
    // Separators are skipped at every depth. A menu holding Open and a submenu "Send" with A and B
    // gives ["Open", "Send", "[A,B]"].
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        if (action->menu())
            texts << QStringLiteral("[") + MenuTexts(*action->menu()).join(u',') + QStringLiteral("]");
    }
    return texts;
}

// Unlike a path-only record, this keeps whole identifiers and item lists so tests can compare them
// directly.
class RecordingFrame : public IFrameActions {
public:
    struct SPaste {
        CCatalogItemIDList target;
        CCatalogItemList items;
        uint32_t effect;
    };
    void PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t effect) override
    {
        pastes.push_back({target, items, effect});
    }
    bool DeleteItems(const CCatalogItemList& items) override
    {
        deleted.push_back(items);
        // Every call is appended, and deleteAnswer chooses the result, so a test can make a
        // deletion fail.
        return deleteAnswer;
    }
    // Both counters add up item counts across all calls rather than counting calls.
    void RenameItem(CViewEvent* event) override { renamed += int(event->items.size()); }
    void ShowItemProperties(CViewEvent* event) override { properties += int(event->items.size()); }
    // Only the place is kept; the data source pointer is dropped.
    void FindItems(CViewDataSource*, const CCatalogItemIDList& place) override { searchedAt.push_back(place); }
    void CreateMediaImage(const CCatalogItemIDList&) override {}
    void CreateCatalogueFolder(const CCatalogItemIDList&) override {}
    bool IsBusy() const override { return busy; }

    std::vector<SPaste> pastes;
    std::vector<CCatalogItemList> deleted;
    CCatalogItemList searchedAt;
    int renamed = 0;
    int properties = 0;
    bool deleteAnswer = true;
    bool busy = false;
};

// Records the events that reach one listener kind.
class BusSpy : public CViewEventListener {
public:
    struct SEvent {
        uint16_t code;
        CCatalogItemList items;
        uint32_t parameter;
        CItemDetailsPtr details;
    };
    // Registration in the constructor and unregistration in the destructor tie the spy's listening
    // to its scope. The bus is held by reference, so it must outlive the spy.
    BusSpy(CViewEventBus& bus, uint32_t kind)
        : m_bus(bus), m_kind(kind)
    {
        m_bus.Register(this);
    }
    ~BusSpy() override { m_bus.Unregister(this); }
    uint32_t GetListenerKind() const override { return m_kind; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        SEvent seen{event->code, {}, event->parameter, event->itemDetails};
        // Copies each identifier by value, so the record stays usable after the event is gone.
        for (const CCatalogItemIDList* item : event->items)
            seen.items.push_back(*item);
        events.push_back(seen);
        return 0;
    }
    std::vector<SEvent> events;

private:
    CViewEventBus& m_bus;
    uint32_t m_kind;
};

// The sink owns the items it stores: RemoveAll deletes them, and the destructor calls RemoveAll.
class RecordingSink : public CArchiveSearchResult {
public:
    ~RecordingSink() override { RemoveAll(); }
    int32_t AddItem(SArchiveSearchItem* item) override
    {
        // With limit 2, the first two items are stored and the third call returns -1 without
        // storing the item.
        if (limit >= 0 && int(hits.size()) >= limit)
            return -1;
        hits.push_back(item);
        return 0;
    }
    void SetStatusText(const QString& text) override { statuses << text; }
    int32_t GetItemCount() override { return int32_t(hits.size()); }
    void RemoveAll() override
    {
        for (SArchiveSearchItem* hit : hits)
            delete hit;
        hits.clear();
        // emptied counts every RemoveAll call, including the one made by the destructor.
        ++emptied;
    }
    std::vector<SArchiveSearchItem*> hits;
    QStringList statuses;
    int emptied = 0;
    int limit = -1;  // hits kept before the sink refuses; -1 no limit
};

class CancelledProgress : public CProgressStatus {
public:
    void SetCancelStatus(int) override {}
    // Always reports 1 and ignores every setter, standing for a run cancelled from the start.
    int GetCancelStatus() override { return 1; }
    void SetProgressText(const QString&) override {}
};

// A suite over the shared catalogues with a data source per test.
class ViewsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Clears the icon search paths so that icon lookups do not depend on themes installed on
        // the machine. The catalogues are built once and shared by every test in the suite.
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        s_catalogues = new Catalogues;
    }
    static void TearDownTestSuite()
    {
        delete s_catalogues;
        s_catalogues = nullptr;
    }

    // Without an explicit argument the suite's catalogues are used. Each flag opens its path or
    // passes an empty string. EXPECT_EQ rather than ASSERT lets the source be returned even when
    // Open fails.
    std::unique_ptr<CCatalogDataSource> Make(bool directory, bool database, Catalogues* catalogues = nullptr)
    {
        if (!catalogues)
            catalogues = s_catalogues;
        auto source = std::make_unique<CCatalogDataSource>(m_store, &m_icons, &m_shell);
        EXPECT_EQ(source->Open(directory ? catalogues->root : QString(), database ? catalogues->database : QString()),
                  QZ_S_OK);
        return source;
    }

    static inline Catalogues* s_catalogues = nullptr;
    // Declared before m_store, so the folder already exists when m_store's file path is built,
    // because members are initialised in declaration order.
    QTemporaryDir m_settingsDir;
    QSettings m_store{m_settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakeIconSource m_icons;
    FakeShellIcons m_shell;
};

}  // namespace views_test
