// The shared records: list-entry encoding, rule defaults, the manual-reset event.
#include "qzcatalog/ScannerRecords.h"

#include <gtest/gtest.h>

#include <thread>

// An entry keeps the index in its low 16 bits and the use flag in bit 16. Index 12 not in use
// gives 12, and 0xFFFF in use gives 0x1FFFF. The parser and the in-use check take the two apart
// again.
TEST(ScannerRecords, ListEntriesCarryIndexAndUseFlag)
{
    struct Case {
        uint32_t index;
        bool inUse;
        uint32_t entry;
    };
    for (const Case& c : {Case{0, true, 0x10000}, Case{12, false, 12}, Case{0xFFFF, true, 0x1FFFF}}) {
        EXPECT_EQ(QzListEntry(c.index, c.inUse), c.entry);
        EXPECT_EQ(QzEntryParser(c.entry), c.index);
        EXPECT_EQ(QzEntryInUse(c.entry), c.inUse);
    }
}

TEST(ScannerRecords, NewRuleHasTheDefaults)
{
    const QZ_PROFILE rule;
    EXPECT_FALSE(rule.factory);
    EXPECT_EQ(rule.icon_index, -1);
    EXPECT_EQ(rule.folder_depth, 1);
    EXPECT_TRUE(rule.remember_file_names);
    EXPECT_EQ(rule.max_chars, 150);
    EXPECT_EQ(rule.code_page, QStringLiteral("ANSI"));
    EXPECT_EQ(rule.first_image, 1);
    EXPECT_EQ(rule.next_image, 1);
    EXPECT_EQ(rule.max_images, 1);
    EXPECT_TRUE(rule.text_filter.isEmpty());
}

TEST(ScannerRecords, ManualResetEventStaysSetUntilReset)
{
    ManualResetEvent event(false);
    // A new unset event lets a short wait time out with false instead of blocking.
    EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(1)));
    std::thread setter([&event] { event.Set(); });
    event.Wait();
    setter.join();
    EXPECT_TRUE(event.IsSet());
    // The event stays set after Wait returns, and a zero-length wait sees that at once. Only Reset
    // clears it.
    EXPECT_TRUE(event.WaitFor(std::chrono::milliseconds(0)));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(ScannerRecords, FreshStateBlockIsIdle)
{
    QZ_SHARED_PARSER state;
    // A fresh block has both events set and runState at -1 with no scan thread, so nothing waiting
    // on them blocks before a scan starts.
    EXPECT_TRUE(state.pauseEvent.IsSet());
    EXPECT_TRUE(state.doneEvent.IsSet());
    EXPECT_EQ(state.runState.load(), -1);
    EXPECT_EQ(state.scanThread.load(), nullptr);
    EXPECT_TRUE(state.jobWindow.isNull());
}
