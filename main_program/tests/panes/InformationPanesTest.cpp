// The information window's panes fed through the event bus with details records built by hand.
#include "panes/GeneralPane.h"
#include "panes/InformationBar.h"
#include "panes/MetaDataPane.h"
#include "ModelTestSupport.h"
#include "PaneTestSupport.h"
#include "panes/TextPane.h"

#include "qzcatalog/MetaDataBlob.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>

#include <cstring>

using namespace pane_test;

namespace {

// A thumbnail value whose picture claims the given original values.
CVarData* Thumbnail(QRgb colour, uint32_t width, uint32_t height, uint16_t depth, uint16_t rotation)
{
    // MakeThumbnail gives a picture of one colour; only its bytes are kept.
    std::unique_ptr<CDib> dib = model_test::MakeThumbnail(colour);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(dib->GetBufferPtr(&data, &size));
    // The original width, height, depth and rotation the picture will claim, whatever its real
    // size.
    qzDibInfo info{width, height, depth, rotation};
    auto fresh = std::make_unique<CDib>();
    // The blob starts with the information record; the picture follows it.
    EXPECT_TRUE(fresh->Create(data + CDib::kInfoSize, size - CDib::kInfoSize, &info));
    // Returned as a raw pointer; Show hands it to the details record with the other values.
    auto* value = new CVarData;
    // release passes the DIB to the value.
    value->AttachData(QZ_VAR_THUMBNAIL, fresh.release());
    return value;
}

// A UTF-16 text value.
CVarData* Text(const char16_t* text)
{
    auto* value = new CVarData;
    value->SetData(text);
    return value;
}

// A blob of the given sections {type, payload}.
CVarData* Blob(const std::vector<std::pair<uint8_t, QByteArray>>& sections, int cut = 0)
{
    // Layout: a two-byte little-endian section count, then for each section one type byte, a
    // two-byte little-endian payload length and the payload; cut removes that many bytes from the
    // end. For example Blob({{9, "xxxx"}}) is 2 + 3 + 4 = 9 bytes.
    QByteArray bytes(2, '\0');
    qToLittleEndian<uint16_t>(uint16_t(sections.size()), bytes.data());
    for (const auto& [type, payload] : sections) {
        QByteArray head(3, '\0');
        head[0] = char(type);
        qToLittleEndian<uint16_t>(uint16_t(payload.size()), head.data() + 1);
        bytes += head + payload;
    }
    bytes.chop(cut);
    // AttachData takes a raw block and its length, so the bytes are copied out of the QByteArray
    // into a new array.
    auto* block = new uint8_t[bytes.size()];
    std::memcpy(block, bytes.constData(), size_t(bytes.size()));
    auto* value = new CVarData;
    value->AttachData(QZ_VAR_BLOCK, block, uint32_t(bytes.size()));
    return value;
}

QByteArray ExifPayload()
{
    // Zero-initialised, so the camera make, copied without a terminator, is followed by zeros.
    QZ_SHARED_EXIF exif{};
    const std::u16string make = u"Camera";
    std::copy(make.begin(), make.end(), exif.cameraMake);
    exif.width = 640;
    exif.height = 480;
    // The struct's raw bytes, padding included, are the payload.
    return QByteArray(reinterpret_cast<const char*>(&exif), sizeof exif);
}

QByteArray GeneralPayload()
{
    QZ_METADATA_INFO out;
    // Packs one property whose text is Report; the pane later shows Report in the General group.
    EXPECT_TRUE(CMetaData::PackProperties({{2, QStringLiteral("Report"), 0, 0}}, out));
    const QByteArray bytes(reinterpret_cast<const char*>(out.blob), int(out.size));
    // The packed blob is freed here, after its bytes were copied.
    delete[] out.blob;
    // The first five bytes are left out; Blob then wraps the rest under its own count and section
    // head.
    return bytes.mid(5);
}

// Fixture holding an information bar on a bus, and a data source over settings in a temporary
// folder that fills details records.
class InformationPanesTest : public ::testing::Test {
protected:
    // m_dir is declared before m_store, which takes a path in it, and m_bus before m_bar, which is
    // built on it.
    InformationPanesTest()
        : m_store(m_dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat)
        , m_source(m_store)
        , m_bar(&m_bus)
    {
        // Shown so the visibility checks on the counter and buttons hold; a child of a hidden
        // widget is never visible.
        m_bar.resize(420, 300);
        m_bar.show();
    }

    // Shows a record of the given items (with values for one item) on the bus.
    void Show(const CCatalogItemList& items, std::vector<CVarData*> values = {})
    {
        auto details = std::make_shared<CItemDetails>();
        details->items = items;
        // The data source fills the record from the items first; the hand-built values are
        // appended after.
        m_source.GetItemDetails(details.get());
        for (CVarData* value : values)
            details->itemData.emplace_back(value);
        // The first thumbnail as the data source gives it: the record's picture.
        if (!values.empty() && values.front()->GetType() == QZ_VAR_THUMBNAIL)
            details->imageIndex = details->thumbnails.Add(QImage(96, 96, QImage::Format_RGB32));
        // Addressed to the information pane's kind, which the bar receives through the bus.
        CViewEvent event(VIEW_EVENT_SHOW_ITEMS);
        event.dataSource = &m_source;
        event.itemDetails = details;
        m_bus.Broadcast(VIEW_KIND_INFORMATION_PANE, &event);
    }

    // Each non-empty slot gives its label and value joined, so "Original Size :" and "400 x 200"
    // read "Original Size :400 x 200"; empty slots are skipped.
    QStringList Pairs() const
    {
        QStringList pairs;
        CGeneralInfoDlg* dialog = m_bar.GeneralPane()->Dialog();
        for (int i = 0; i < CGeneralInfoDlg::kPairs; ++i) {
            if (!dialog->PairLabel(i)->text().isEmpty())
                pairs.append(dialog->PairLabel(i)->text() + dialog->PairValue(i)->text());
        }
        return pairs;
    }

    // The counter's text while visible, otherwise empty, so a hidden counter reads as no counter.
    QString Counter() const
    {
        QLabel* counter = m_bar.GeneralPane()->Dialog()->Counter();
        return counter->isVisible() ? counter->text() : QString();
    }

    // One "name:count" string per group, with "-" added when collapsed, e.g. "General:1" or
    // "General:1-".
    QStringList Groups() const
    {
        QStringList groups;
        QTreeWidget* grid = m_bar.MetaDataPane()->Grid();
        for (int i = 0; i < grid->topLevelItemCount(); ++i) {
            QTreeWidgetItem* group = grid->topLevelItem(i);
            groups.append(QStringLiteral("%1:%2%3").arg(group->text(0)).arg(group->childCount()).arg(
                group->isExpanded() ? QString() : QStringLiteral("-")));
        }
        return groups;
    }

    QTemporaryDir m_dir;
    QSettings m_store;
    CCatalogDataSource m_source;
    CViewEventBus m_bus;
    CInformationBar m_bar;
};

}  // namespace

TEST_F(InformationPanesTest, BarHoldsTheThreePanes)
{
    // Three tabs in this order, each with its empty-state text before anything is shown.
    ASSERT_EQ(m_bar.count(), 3);
    EXPECT_EQ(m_bar.tabText(0), QStringLiteral("General"));
    EXPECT_EQ(m_bar.tabText(1), QStringLiteral("Text Info"));
    EXPECT_EQ(m_bar.tabText(2), QStringLiteral("MetaData"));
    EXPECT_EQ(m_bar.GeneralPane()->objectName(), QStringLiteral("idc_1304"));
    EXPECT_EQ(m_bar.GeneralPane()->Dialog()->NameValue()->text(), QStringLiteral("No file is selected"));
    EXPECT_EQ(m_bar.TextPane()->Edit()->toPlainText(), QStringLiteral("No text"));
}

TEST_F(InformationPanesTest, SeveralItemsShowTotals)
{
    const CCatalogItemIDList disk = VolumePath();
    // Two files of 1000 and 24 bytes: the total, 1024, is only checked for holding a 1; the text
    // value is ignored for several items.
    Show({FileIn(disk, QStringLiteral("a.txt"), 0x20, 1000), FileIn(disk, QStringLiteral("b.txt"), 0x20, 24)},
         {Text(u"ignored")});
    CGeneralInfoDlg* dialog = m_bar.GeneralPane()->Dialog();
    EXPECT_EQ(dialog->NameValue()->text(), QStringLiteral("Multiple Files"));
    EXPECT_EQ(dialog->AliasLabel()->text(), QStringLiteral("Total Count :"));
    EXPECT_EQ(dialog->AliasValue()->text(), QStringLiteral("2"));
    ASSERT_EQ(Pairs().size(), 1);
    EXPECT_TRUE(Pairs().first().startsWith(QStringLiteral("Total Size"))) << Pairs().first().toStdString();
    EXPECT_TRUE(Pairs().first().contains(QStringLiteral("1"))) << Pairs().first().toStdString();
    EXPECT_EQ(Counter(), QString());
    // No text and no metadata groups are shown for several items.
    EXPECT_EQ(m_bar.TextPane()->Edit()->toPlainText(), QStringLiteral("No text"));
    EXPECT_EQ(m_bar.MetaDataPane()->Grid()->topLevelItemCount(), 0);
}

TEST_F(InformationPanesTest, ThreePicturesAreNavigated)
{
    // Three thumbnails with a text between; the counter counts thumbnails only, so it reads 1 / 3.
    Show({FileIn(VolumePath(), QStringLiteral("photo.jpg"), 0x20, 50)},
         {Thumbnail(0xFFFF0000, 400, 200, 24, 0), Text(u"between"), Thumbnail(0xFF00FF00, 0, 0, 0, 90),
          Thumbnail(0xFF0000FF, 800, 0, 8, 0)});
    CGeneralPane* pane = m_bar.GeneralPane();
    EXPECT_EQ(pane->PictureCount(), 3);
    EXPECT_EQ(Counter(), QStringLiteral("1 / 3"));
    EXPECT_TRUE(Pairs().contains(QStringLiteral("Original Size :400 x 200")));
    EXPECT_TRUE(Pairs().contains(QStringLiteral("Color Depth :24 bpp")));

    // Each step: command, counter, the picture rows shown.
    const struct {
        int command;
        const char* counter;
        QStringList pictureRows;
    } steps[] = {
        {ID_PICTURE_NEXT, "2 / 3", {QStringLiteral("Rotation :90 degress")}},
        {ID_PICTURE_NEXT, "3 / 3", {QStringLiteral("Color Depth :8 bpp")}},  // one side zero: no size
        {ID_PICTURE_NEXT, "3 / 3", {QStringLiteral("Color Depth :8 bpp")}},
        {ID_PICTURE_FIRST, "1 / 3", {QStringLiteral("Original Size :400 x 200"), QStringLiteral("Color Depth :24 bpp")}},
        {ID_PICTURE_PREVIOUS, "1 / 3", {QStringLiteral("Original Size :400 x 200"), QStringLiteral("Color Depth :24 bpp")}},
        {ID_PICTURE_LAST, "3 / 3", {QStringLiteral("Color Depth :8 bpp")}},
    };
    // Next at the last picture and Previous at the first stay put; the second picture claims only
    // a rotation, so its zero size and depth give no rows; the third has height zero, so no size
    // row.
    for (const auto& step : steps) {
        pane->Dialog()->Button(step.command)->click();
        EXPECT_EQ(Counter(), QString::fromLatin1(step.counter));
        QStringList rows = Pairs();
        // Only the picture's own rows are compared; the other rows are dropped first.
        rows.removeIf([](const QString& row) {
            return !row.startsWith(QStringLiteral("Original")) && !row.startsWith(QStringLiteral("Color")) &&
                !row.startsWith(QStringLiteral("Rotation"));
        });
        EXPECT_EQ(rows, step.pictureRows) << step.counter;
    }
    // The picture label still holds a pixmap after navigating.
    EXPECT_FALSE(pane->Dialog()->Picture()->pixmap().isNull());
}

// The counter shows whole between the buttons however many pictures there are; the pairs stay right of the row.
TEST_F(InformationPanesTest, ALongCounterShowsWholeBetweenTheButtons)
{
    // The dialog is driven directly, not through the bus: a picture, one pair and a counter of
    // growing length.
    CGeneralInfoDlg* dialog = m_bar.GeneralPane()->Dialog();
    QImage picture(96, 96, QImage::Format_RGB32);
    picture.fill(Qt::red);
    dialog->SetPicture(picture);
    dialog->AddPair(QStringLiteral("Length :"), QStringLiteral("5"));
    for (const char* text : {"1 / 3", "783 / 783", "12345 / 12345"}) {
        dialog->SetNavigation(QString::fromLatin1(text), true);
        dialog->DoLayout(300, 0);
        const QLabel* counter = dialog->Counter();
        // The counter is at least as wide as its text in its own font and sits strictly between
        // Previous and Next.
        EXPECT_GE(counter->width(), counter->fontMetrics().horizontalAdvance(counter->text())) << text;
        EXPECT_LT(dialog->Button(ID_PICTURE_PREVIOUS)->geometry().right(), counter->geometry().left()) << text;
        EXPECT_LT(counter->geometry().right(), dialog->Button(ID_PICTURE_NEXT)->geometry().left()) << text;
        // The pair's label starts right of the Last button.
        EXPECT_GT(dialog->PairLabel(0)->x(), dialog->Button(ID_PICTURE_LAST)->geometry().right()) << text;
    }
}

TEST_F(InformationPanesTest, OnePictureAndEmptyTextsLeaveNoGaps)
{
    // A folder without size: its size text is empty and the rows close up.
    CCatalogItemIDList folder = VolumePath();
    const FILETIME time = model_test::kCreated;
    folder.AppendVolumeFolder(QStringLiteral("Docs"), QStringLiteral("papers"), QZ_NO_NUMBER, QZ_NO_NUMBER, &time,
                              &time, true, 0x11);
    // A single thumbnail with all-zero claims: one picture needs no counter or buttons.
    Show({folder}, {Thumbnail(0xFFFF0000, 0, 0, 0, 0)});
    CGeneralInfoDlg* dialog = m_bar.GeneralPane()->Dialog();
    EXPECT_EQ(dialog->NameValue()->text(), QStringLiteral("Docs"));
    EXPECT_EQ(dialog->AliasValue()->text(), QStringLiteral("papers"));
    EXPECT_EQ(Counter(), QString());
    EXPECT_FALSE(dialog->Button(ID_PICTURE_NEXT)->isVisible());
    const QStringList pairs = Pairs();
    // Three rows remain once the empty size row closes up, Created first and Attributes last.
    ASSERT_EQ(pairs.size(), 3) << pairs.join(u'|').toStdString();
    EXPECT_TRUE(pairs.at(0).startsWith(QStringLiteral("Created :")));
    EXPECT_TRUE(pairs.at(2).startsWith(QStringLiteral("Attributes :")));
    for (int i = 0; i < pairs.size(); ++i)
        EXPECT_FALSE(dialog->PairLabel(i)->text().isEmpty());  // filled from the top
    EXPECT_LT(dialog->PairLabel(0)->y(), dialog->PairLabel(1)->y());
    // The first value sits between the first two labels at equal distances, so the rows stay
    // evenly spaced with no empty row.
    EXPECT_EQ(dialog->PairLabel(1)->y() - dialog->PairValue(0)->y(), dialog->PairValue(0)->y() - dialog->PairLabel(0)->y());
}

TEST_F(InformationPanesTest, EventWithoutRecordKeepsTheDisplay)
{
    Show({FileIn(VolumePath(), QStringLiteral("notes.doc"), 0x20, 60)}, {Text(u"first words")});
    // An event with a data source but no details record.
    CViewEvent bare(VIEW_EVENT_SHOW_ITEMS);
    bare.dataSource = &m_source;
    m_bus.Broadcast(VIEW_KIND_INFORMATION_PANE, &bare);
    // Both panes keep what the first Show put there.
    EXPECT_EQ(m_bar.TextPane()->Edit()->toPlainText(), QStringLiteral("first words"));
    EXPECT_EQ(m_bar.GeneralPane()->Dialog()->NameValue()->text(), QStringLiteral("notes.doc"));
}

TEST_F(InformationPanesTest, TextIsShownPlainAndCopiedFromTheMenu)
{
    Show({FileIn(VolumePath(), QStringLiteral("letter.rtf"), 0x20, 60)},
         {Text(u"{\\rtf1 <b>bold</b>}")});
    CInfoRichEdit* edit = m_bar.TextPane()->Edit();
    // The text is shown as plain text, markup and all, not interpreted.
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("{\\rtf1 <b>bold</b>}"));
    EXPECT_TRUE(edit->isReadOnly());

    // The caller owns the context menu.
    std::unique_ptr<QMenu> menu(edit->CreateContextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* copy = menu->actions().first();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_FALSE(copy->isEnabled());
    CCommandState state;
    // The update for 57634 is handled and disabled while nothing is selected, matching the menu's
    // Copy.
    EXPECT_TRUE(edit->OnUpdateCommand(57634, state));
    EXPECT_FALSE(state.enabled);

    // Selecting all text enables both.
    edit->selectAll();
    menu.reset(edit->CreateContextMenu());
    EXPECT_TRUE(menu->actions().first()->isEnabled());
    EXPECT_TRUE(edit->OnUpdateCommand(57634, state));
    EXPECT_TRUE(state.enabled);
}

// Every text of the item in stored order, a line between two: a workbook shows each of its sheets.
TEST_F(InformationPanesTest, TextInfoShowsEveryTextInTurn)
{
    // The separator: a newline, 24 copies of U+2500 and a newline.
    const QString line = QStringLiteral("\n") + QString(24, QChar(0x2500)) + QStringLiteral("\n");
    auto* ansi = new CVarData;
    // An 8-bit text value, not UTF-16.
    ansi->SetData("8-bit only");
    const struct {
        const char* label;
        std::vector<CVarData*> values;
        QString shown;
    } cases[] = {
        // A later sheet begins with a line break; the text shows its rows as lines.
        {"two sheets", {Text(u"Sheet one\r\nrow 2"), Text(u"\r\nSheet two\r\n")},
         QStringLiteral("Sheet one\nrow 2") + line + QStringLiteral("Sheet two")},
        {"other values between", {Text(u"first"), Thumbnail(0xFFFF0000, 1, 1, 24, 0), ansi, Text(u""), Text(u"last")},
         QStringLiteral("first") + line + QStringLiteral("last")},
        {"empty texts only", {Text(u""), Text(u"\r\n")}, QStringLiteral("No text")},
    };
    // Each case shows the same file with its own values, replacing the text: CRLF becomes a
    // newline and breaks at a text's ends are dropped; the thumbnail, the 8-bit text and the empty
    // text are skipped; texts empty after trimming leave "No text".
    for (const auto& c : cases) {
        Show({FileIn(VolumePath(), QStringLiteral("book.xls"), 0x20, 60)}, c.values);
        EXPECT_EQ(m_bar.TextPane()->Edit()->toPlainText(), c.shown) << c.label;
    }
}

TEST_F(InformationPanesTest, MetaDataGroupsByTypeAndRemembersCollapse)
{
    const CCatalogItemIDList disk = VolumePath();
    // General first, an unknown section, then Exif: the groups are ordered by type; a second General is skipped.
    Show({FileIn(disk, QStringLiteral("a.jpg"), 0x20, 1)},
         {Blob({{2, GeneralPayload()}, {9, QByteArray(4, 'x')}, {1, ExifPayload()}}), Blob({{2, GeneralPayload()}})});
    const QStringList first = Groups();
    ASSERT_EQ(first.size(), 2);
    // Only Exif's place first is checked, not its row count.
    EXPECT_TRUE(first.at(0).startsWith(QStringLiteral("Exif:"))) << first.join(u'|').toStdString();
    EXPECT_EQ(first.at(1), QStringLiteral("General:1"));
    QTreeWidget* grid = m_bar.MetaDataPane()->Grid();
    // The General group's one row shows the packed property in column 1.
    EXPECT_EQ(grid->topLevelItem(1)->child(0)->text(1), QStringLiteral("Report"));

    // The Exif group's collapse is remembered when the next item's Exif group is built.
    grid->topLevelItem(0)->setExpanded(false);
    Show({FileIn(disk, QStringLiteral("b.jpg"), 0x20, 1)}, {Blob({{1, ExifPayload()}})});
    ASSERT_EQ(Groups().size(), 1);
    EXPECT_TRUE(Groups().first().endsWith(u'-'));  // stays collapsed

    // A blob cut inside its second section shows the first.
    Show({FileIn(disk, QStringLiteral("c.doc"), 0x20, 1)}, {Blob({{2, GeneralPayload()}, {1, ExifPayload()}}, 10)});
    EXPECT_EQ(Groups(), (QStringList{QStringLiteral("General:1")}));

    // Two items and no values: the grid is emptied.
    Show({FileIn(disk, QStringLiteral("a.jpg"), 0x20, 1), FileIn(disk, QStringLiteral("b.jpg"), 0x20, 1)});
    EXPECT_EQ(grid->topLevelItemCount(), 0);
}

TEST_F(InformationPanesTest, MetaDataPaneSaysWhenAnItemHasNone)
{
    CMetaDataPane* pane = m_bar.MetaDataPane();
    const CCatalogItemIDList disk = VolumePath();
    EXPECT_EQ(pane->EmptyNote()->text(), QStringLiteral("No metadata"));
    // An item with text but no metadata, one with a section, then one whose blob holds only unknown sections.
    const struct {
        const char* name;
        std::vector<CVarData*> values;
        bool grid;
    } items[] = {
        {"song.mp3", {Text(u"lyrics")}, false},
        {"a.jpg", {Blob({{1, ExifPayload()}})}, true},
        {"odd.bin", {Blob({{9, QByteArray(4, 'x')}})}, false},
    };
    // Exactly one of grid and note shows; a blob of unknown sections only counts as no metadata.
    for (const auto& item : items) {
        Show({FileIn(disk, QString::fromLatin1(item.name), 0x20, 1)}, item.values);
        EXPECT_EQ(pane->Grid()->isHidden(), !item.grid) << item.name;
        EXPECT_EQ(pane->EmptyNote()->isHidden(), item.grid) << item.name;
    }
}

TEST_F(InformationPanesTest, PictureBackgroundFollowsTheLook)
{
    QLabel* picture = m_bar.GeneralPane()->Dialog()->Picture();
    // A white and a dark base colour in turn.
    for (const QColor& base : {QColor(Qt::white), QColor(0x25, 0x26, 0x29)}) {
        QPalette look = m_bar.palette();
        look.setColor(QPalette::Base, base);
        m_bar.setPalette(look);
        EXPECT_TRUE(picture->autoFillBackground());
        // The picture label fills its background with the bar's Base colour after each palette
        // change.
        EXPECT_EQ(picture->palette().color(picture->backgroundRole()), base) << base.name().toStdString();
    }
}
