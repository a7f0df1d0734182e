/*
 * Tests the view event bus and the items carried by a view event. Listeners register with a kind,
 * and the bus delivers an event by kind, to one listener, to the active view, or to the tree and
 * then every list window. The fixture journals each delivery, so order is checked by comparing the
 * journal with an expected list. The last test walks a view event's item cursor past its end and
 * back to the head.
 */
#include "app/ViewEventBus.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Records each delivery as "<name>:<code>" in a shared journal; an optional action runs inside the handler.
class RecordingListener : public CViewEventListener {
public:
    RecordingListener(std::vector<std::string>& journal, std::string name, uint32_t kind)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_kind(kind)
    {
    }
    uint32_t GetListenerKind() const override { return m_kind; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        m_journal.push_back(m_name + ":" + std::to_string(event->code));
        if (onEvent)
            onEvent(event);
        return 0;
    }
    std::function<void(CViewEvent*)> onEvent;

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
    uint32_t m_kind;
};

class ViewEventBusTest : public ::testing::Test {
protected:
    // Declared before the listeners because members initialise in declaration order and each
    // listener binds a reference to this vector.
    std::vector<std::string> journal;
    CViewEventListener* active = nullptr;
    // The bus asks this lambda for the active view on each send, so a test changes the active view
    // by assigning active; null means none.
    CViewEventBus bus{[this] { return active; }};
    RecordingListener tree{journal, "tree", VIEW_KIND_CATALOG_TREE};
    RecordingListener list1{journal, "list1", VIEW_KIND_LIST_WINDOW};
    RecordingListener list2{journal, "list2", VIEW_KIND_LIST_WINDOW};
    RecordingListener output{journal, "output", VIEW_KIND_OUTPUT_BAR};
};

}  // namespace

TEST_F(ViewEventBusTest, DeliversByKindInRegistrationOrderAndOnceForADoubleRegistration)
{
    EXPECT_EQ(bus.Register(&list2), 0);
    EXPECT_EQ(bus.Register(&tree), 0);
    EXPECT_EQ(bus.Register(&list1), 0);
    EXPECT_EQ(bus.Register(&list1), -1);
    CViewEvent event(VIEW_EVENT_ITEMS_ADDED);
    // Both list windows receive it in registration order: list2 first, although list1 has the
    // earlier name.
    EXPECT_EQ(bus.Broadcast(VIEW_KIND_LIST_WINDOW, &event), 0);
    EXPECT_EQ(bus.Broadcast(VIEW_KIND_INFORMATION_PANE, &event), 0);  // nobody of that kind
    EXPECT_EQ(bus.SendTo(&list1, &event), 0);
    // BroadcastAll ignores kind and follows registration order, giving list2, tree, list1.
    EXPECT_EQ(bus.BroadcastAll(&event), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"list2:5", "list1:5", "list1:5", "list2:5", "tree:5", "list1:5"}));
}

TEST_F(ViewEventBusTest, ActiveViewAndEveryView)
{
    bus.Register(&list1);
    bus.Register(&output);
    bus.Register(&tree);
    CViewEvent event(VIEW_EVENT_SHOW_ITEMS);
    // With no active view the send fails with -1 and delivers nothing.
    EXPECT_EQ(bus.SendToActiveView(&event), -1);  // no list window open
    EXPECT_TRUE(journal.empty());
    active = &list1;
    bus.Register(&list2);
    EXPECT_EQ(bus.SendToActiveView(&event), 0);
    // A change reaches the tree first, then every list window, the active one included.
    CViewEvent changed(VIEW_EVENT_ITEMS_MOVED);
    EXPECT_EQ(bus.SendToViews(&changed), 0);
    // The first entry is the active-view send; SendToViews then reaches tree, list1 and list2 in
    // that order.
    EXPECT_EQ(journal, (std::vector<std::string>{"list1:3", "tree:4", "list1:4", "list2:4"}));
}

TEST_F(ViewEventBusTest, NestedSendIsDeliveredWholeBeforeTheOuterLoopGoesOn)
{
    bus.Register(&tree);
    bus.Register(&list1);
    bus.Register(&output);
    tree.onEvent = [this](CViewEvent* outer) {
        if (outer->code != VIEW_EVENT_ITEMS_MOVED)
            return;
        CViewEvent inner(VIEW_EVENT_SHOW_OUTPUT);
        // The inner broadcast reaches tree, list1 and output before the outer loop moves on to
        // list1.
        bus.BroadcastAll(&inner);
    };
    CViewEvent event(VIEW_EVENT_ITEMS_MOVED);
    bus.BroadcastAll(&event);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"tree:4", "tree:7", "list1:7", "output:7", "list1:4", "output:4"}));
}

TEST_F(ViewEventBusTest, ListenersUnregisteredDuringDeliveryAreSkipped)
{
    bus.Register(&list1);
    bus.Register(&list2);
    bus.Register(&output);
    // list1 unregisters itself and list2 (a window closing its neighbour): list2 must not be called afterwards.
    list1.onEvent = [this](CViewEvent*) {
        bus.Unregister(&list1);
        bus.Unregister(&list2);
    };
    CViewEvent event(VIEW_EVENT_OPTIONS_CHANGED);
    bus.BroadcastAll(&event);
    bus.BroadcastAll(&event);
    // On the second broadcast only output is still registered, so list1 adds no entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"list1:9", "output:9", "output:9"}));
    bus.RemoveAll();
    // After RemoveAll nothing is delivered, so the journal stays at three entries.
    bus.BroadcastAll(&event);
    EXPECT_EQ(journal.size(), 3u);
}

TEST(ViewEvent, ItemIterationEndsAndStaysEnded)
{
    // Items are opaque to the bus: any distinct addresses serve.
    int storage[2];
    // These pointers are only stored and compared by the event, never dereferenced.
    auto* first = reinterpret_cast<CCatalogItemIDList*>(&storage[0]);
    auto* second = reinterpret_cast<CCatalogItemIDList*>(&storage[1]);
    CCatalogItemIDList* item = nullptr;
    CViewEvent empty;
    EXPECT_EQ(empty.GetFirstItem(item), -1);
    EXPECT_EQ(item, nullptr);
    EXPECT_TRUE(empty.IsEndOfItems());

    CViewEvent event;
    event.AddItems({first, second});
    EXPECT_EQ(event.GetNextItem(item), 0);  // without GetFirstItem: starts at the head
    EXPECT_EQ(item, first);
    EXPECT_FALSE(event.IsEndOfItems());
    EXPECT_EQ(event.GetNextItem(item), 0);
    EXPECT_EQ(item, second);
    EXPECT_TRUE(event.IsEndOfItems());  // set as soon as the last item is handed out
    EXPECT_EQ(event.GetNextItem(item), -1);
    EXPECT_EQ(event.GetNextItem(item), -1);
    // GetFirstItem rewinds a finished cursor to the head, which GetNextItem alone does not.
    EXPECT_EQ(event.GetFirstItem(item), 0);
    EXPECT_EQ(item, first);
}
