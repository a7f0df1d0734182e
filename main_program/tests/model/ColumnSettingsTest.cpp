/*
 * Checks that LoadColumnSettings fills a CColumnSettings with three default column sets when the
 * store is empty. It also checks that SaveColumnSettings writes them under per-level keys such as
 * Status/MultiView/Mode03 that load back, and that stored values out of range give way to the
 * defaults. The last test checks that Merge copies sets into another CColumnSettings. The fixture
 * gives each test a fresh INI file in its own temporary directory.
 */
#include "model/ColumnSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ColumnSettingsTest : public ::testing::Test {
protected:
    // m_dir is declared first so that it exists when m_store builds its file path, since members
    // are initialized in declaration order.
    QTemporaryDir m_dir;
    QSettings m_store{m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
};

// Lists column keys in display order, so a whole layout can be compared with one expected list.
QStringList Keys(const CColumnSet& set)
{
    QStringList keys;
    for (int i = 0; i < set.GetColumnCount(); ++i)
        keys << set.GetColumnAt(i)->key;
    return keys;
}

}  // namespace

TEST_F(ColumnSettingsTest, EmptyStoreGivesTheDefaultSets)
{
    CColumnSettings settings;
    LoadColumnSettings(m_store, &settings);
    ASSERT_EQ(settings.GetCount(), 3);
    CColumnSet* level2 = nullptr;
    ASSERT_EQ(settings.Find(2, &level2), 0);
    EXPECT_EQ(Keys(*level2), (QStringList{"Name", "Alias", "Index", "Date Modified"}));
    // The level 2 defaults sort on column 1 with direction 1, in list mode 2.
    EXPECT_EQ(level2->GetSortOrder(), (std::vector<uint32_t>{1, 7, 6}));
    uint32_t column = 0;
    uint32_t direction = 0;
    level2->GetSort(&column, &direction);
    EXPECT_EQ(column, 1u);
    EXPECT_EQ(direction, 1u);
    EXPECT_EQ(level2->GetListMode(), 2u);

    CColumnSet* level3 = nullptr;
    ASSERT_EQ(settings.Find(3, &level3), 0);
    EXPECT_EQ(Keys(*level3), (QStringList{"Name", "Alias", "Length", "Date Modified", "Attr"}));
    EXPECT_EQ(level3->GetColumnAt(2)->alignment, 1);
    EXPECT_EQ(level3->FindColumnIndex(QZ_COLUMN_TYPE), 0);  // the second id of Name
    EXPECT_EQ(level3->FindColumnIndex(QZ_COLUMN_USER_INDEX), -1);
    uint32_t second = 0;
    QString caption;
    ASSERT_EQ(level3->GetSecondColumnAt(0, &second, &caption), 0);
    EXPECT_EQ(second, 8u);
    EXPECT_EQ(caption, QStringLiteral("Type"));
    // Level 3 has five columns, indexes 0 to 4, so index 5 fails in both lookups.
    EXPECT_EQ(level3->GetSecondColumnAt(5, &second, &caption), -1);
    EXPECT_EQ(level3->GetColumnIdAt(5, &second), -1);
    // A failed Find also sets the out pointer to null.
    EXPECT_EQ(settings.Find(4, &level3), -1);
    EXPECT_EQ(level3, nullptr);
}

TEST_F(ColumnSettingsTest, SavedValuesReadBack)
{
    CColumnSettings settings;
    LoadColumnSettings(m_store, &settings);
    CColumnSet* set = nullptr;
    settings.Find(3, &set);
    set->SetSort(QZ_COLUMN_TYPE, QZ_SORT_DESCENDING);
    set->SetListMode(4);
    // Width 123.7 is written as 123 and reads back as 123, so widths are truncated, not rounded.
    set->GetColumnAt(1)->width = 123.7;
    SaveColumnSettings(m_store, settings);
    m_store.sync();

    // Values live under the level's group, in one subgroup per column key plus ModeSettings.
    EXPECT_EQ(m_store.value("Status/MultiView/Mode03/ModeSettings/ListCtrlMode").toUInt(), 4u);
    EXPECT_EQ(m_store.value("Status/MultiView/Mode03/ModeSettings/ColumnsCount").toUInt(), 5u);
    EXPECT_EQ(m_store.value("Status/MultiView/Mode03/Alias/Width").toUInt(), 123u);
    EXPECT_EQ(m_store.value("Status/MultiView/Mode03/Length/Alignment").toUInt(), 1u);

    CColumnSettings again;
    LoadColumnSettings(m_store, &again);
    again.Find(3, &set);
    uint32_t column = 0;
    uint32_t direction = 0;
    set->GetSort(&column, &direction);
    EXPECT_EQ(column, QZ_COLUMN_TYPE);
    EXPECT_EQ(direction, QZ_SORT_DESCENDING);
    EXPECT_EQ(set->GetListMode(), 4u);
    EXPECT_EQ(set->GetColumnAt(1)->width, 123);
}

TEST_F(ColumnSettingsTest, BadStoredValuesFallBack)
{
    struct Case {
        const char* key;
        QVariant value;
        uint32_t mode, sortColumn, direction;
        double nameWidth;
    };
    // Each case stores one value for level 3 in an otherwise empty store and lists the resulting
    // mode, sort column, direction and Name width; the defaults are 2, 1, 1 and 200. Modes 0 and
    // 6, direction 3, sort columns 0, 7 and text, and widths 0, -5 and 10001 are ignored. Mode 5,
    // column 4 and width 10000 are kept.
    const Case cases[] = {
        {"ModeSettings/ListCtrlMode", 0, 2, 1, 1, 200},
        {"ModeSettings/ListCtrlMode", 6, 2, 1, 1, 200},
        {"ModeSettings/ListCtrlMode", 5, 5, 1, 1, 200},
        {"ModeSettings/SortDirection", 3, 2, 1, 1, 200},
        {"ModeSettings/SortColumn", 7, 2, 1, 1, 200},  // not a column of level 3
        {"ModeSettings/SortColumn", 0, 2, 1, 1, 200},
        {"ModeSettings/SortColumn", 4, 2, 4, 1, 200},
        {"ModeSettings/SortColumn", "text", 2, 1, 1, 200},
        {"Name/Width", 0, 2, 1, 1, 200},
        {"Name/Width", -5, 2, 1, 1, 200},
        {"Name/Width", 10001, 2, 1, 1, 200},
        {"Name/Width", 10000, 2, 1, 1, 10000},
    };
    for (const Case& c : cases) {
        // Clearing the store keeps the previous case's value out of this load.
        m_store.clear();
        m_store.setValue(QStringLiteral("Status/MultiView/Mode03/") + c.key, c.value);
        CColumnSettings settings;
        LoadColumnSettings(m_store, &settings);
        CColumnSet* set = nullptr;
        settings.Find(3, &set);
        uint32_t column = 0;
        uint32_t direction = 0;
        set->GetSort(&column, &direction);
        const std::string what = std::string(c.key) + " = " + c.value.toString().toStdString();
        EXPECT_EQ(set->GetListMode(), c.mode) << what;
        EXPECT_EQ(column, c.sortColumn) << what;
        EXPECT_EQ(direction, c.direction) << what;
        EXPECT_EQ(set->GetColumnAt(0)->width, c.nameWidth) << what;
    }
}

TEST_F(ColumnSettingsTest, MergeAddsMissingLevelsAndOverwritesOnlyWhenAsked)
{
    CColumnSettings source;
    LoadColumnSettings(m_store, &source);
    CColumnSettings target;
    auto own = std::make_unique<CColumnSet>(2);
    own->AddColumn(QZ_COLUMN_NAME, QStringLiteral("Name"), 50, 0);
    own->SetListMode(3);
    target.Add(std::move(own));

    // Without overwrite, Merge adds the levels the target lacks and leaves the target's own level
    // 2 with one column and mode 3.
    source.Merge(&target, false);
    ASSERT_EQ(target.GetCount(), 3);
    CColumnSet* set = nullptr;
    target.Find(2, &set);
    EXPECT_EQ(set->GetColumnCount(), 1);
    EXPECT_EQ(set->GetListMode(), 3u);
    target.Find(3, &set);
    EXPECT_EQ(set->GetColumnCount(), 5);
    // Level 3 comes over whole, including its five-entry sort order.
    EXPECT_EQ(set->GetSortOrder().size(), 5u);

    // With overwrite, the target's level 2 is replaced by the source defaults.
    source.Merge(&target, true);
    target.Find(2, &set);
    EXPECT_EQ(Keys(*set), (QStringList{"Name", "Alias", "Index", "Date Modified"}));
    EXPECT_EQ(set->GetSortOrder(), (std::vector<uint32_t>{1, 7, 6}));
    EXPECT_EQ(set->GetListMode(), 2u);
}
