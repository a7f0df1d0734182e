/*
 * Tests for the Find Files dialog (CFindDlg) and its settings form (SFindForm), which find widgets
 * by object name and then check the QZ_SHARED_FIND record and the qzFind.xml file in the fixture's
 * data folder. WriteSettings seeds that file before a dialog is built, so the histories and
 * options it loads can be set up in advance. After Finish closes a dialog as accepted or
 * cancelled, the record and the saved file are read back. ScopedTimeZone pins the TZ variable so
 * the date pickers' local times can be checked against fixed UTC values.
 */
#include "SettingsFixture.h"

#include "FindDlg.h"
#include "FindForm.h"

#include "qzshared/FileTime.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cstdlib>
#include <ctime>

namespace {

// Runs the test under another time zone and puts the old one back.
class ScopedTimeZone {
public:
    // Records whether TZ existed as well as its value, because an unset TZ has to be restored by
    // unsetting it, not by setting it to an empty string. tzset makes the C library reread the
    // zone at once rather than on a later call.
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Undoes the constructor in the matching way: a saved value is put back, and a TZ that was
        // absent is removed again.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ apart from one that was set; m_old is only meaningful when this is true.
    bool m_had = false;
    std::string m_old;
};

class FindTest : public SettingsTest {
protected:
    QString SettingsPath() const { return state->dataFolder + "qzFind.xml"; }
    // Writes each UTF-16 code unit low byte first. For example, the mark 0xFEFF becomes the bytes
    // FF FE, and 'A' (0x41) becomes 41 00. If the open fails, ASSERT_TRUE returns from this void
    // helper and the calling test carries on without the file.
    void WriteSettings(const QString& body)
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Settings files are UTF-16LE with a byte-order mark.
        const QString text = QChar(0xFEFF) + body;
        QByteArray bytes;
        for (QChar unit : text)
            bytes.append(char(unit.unicode() & 0xFF)).append(char(unit.unicode() >> 8));
        file.write(bytes);
    }
    // Gathers the list entries in order so a whole history can be compared at once; the editable
    // text of the combo is not part of the result.
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    }
};

TEST_F(FindTest, AnEmptyRecordShowsTheDefaults)
{
    QZ_SHARED_FIND record;
    record.searchArchives = 0;
    CFindDlg dialog(&record, state->dataFolder);
    EXPECT_EQ(dialog.windowTitle(), "Find Files");
    // A record with only searchArchives cleared still shows these initial states; both pickers
    // start on today, show seconds, and two boxes begin hidden.
    EXPECT_TRUE(Child<QCheckBox>(dialog, "idc_23063")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "idc_23166")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "idc_23064")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(dialog, "idc_23138")->isChecked());
    EXPECT_EQ(Child<QComboBox>(dialog, "idc_23135")->currentText(), "Kbytes");
    EXPECT_EQ(Child<QComboBox>(dialog, "idc_23132")->currentText(), "minute(s)");
    EXPECT_EQ(Child<QDateTimeEdit>(dialog, "idc_23129")->date(), QDate::currentDate());
    EXPECT_EQ(Child<QDateTimeEdit>(dialog, "idc_23130")->date(), QDate::currentDate());
    EXPECT_TRUE(Child<QDateTimeEdit>(dialog, "idc_23129")->displayFormat().contains("ss"));
    EXPECT_TRUE(Child<QCheckBox>(dialog, "idc_23167")->isHidden());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "idc_23122")->isHidden());

    // Every criterion box enables its own fields only.
    struct Case {
        int box;
        std::vector<int> fields;
    } cases[] = {{23064, {23116, 23123, 23124, 23166, 23167, 23138, 23139, 23140}},
                 {23126, {23129, 23130}},
                 {23127, {23131, 23132}},
                 {23128, {23133, 23134, 23135}},
                 {23065, {23117, 23120, 23118, 23121, 23119}}};
    // Each box's fields start disabled and become enabled once that box is checked. Boxes are
    // checked in turn and never unchecked, and no field appears in two lists, so an earlier box
    // cannot make a later case pass.
    for (const Case& c : cases) {
        for (int field : c.fields)
            EXPECT_FALSE(Child<QWidget>(dialog, QStringLiteral("idc_%1").arg(field))->isEnabled()) << field;
        Child<QCheckBox>(dialog, QStringLiteral("idc_%1").arg(c.box))->setChecked(true);
        for (int field : c.fields)
            EXPECT_TRUE(Child<QWidget>(dialog, QStringLiteral("idc_%1").arg(field))->isEnabled()) << field;
    }
    // One step down has to end at 0 and must not go below it.
    auto* age = Child<QSpinBox>(dialog, "idc_23131");
    age->stepDown();
    EXPECT_EQ(age->value(), 0);
}

// Shown again after a place that does not exist, the dialog has the focus in "Find where:" with the place selected.
TEST_F(FindTest, TheFieldThatWasWrongTakesTheFocus)
{
    QZ_SHARED_FIND record;
    record.findWhere = QStringLiteral("\\Nowhere");
    // Runs once without a wrong field and once with "Find where:" marked wrong; the focus and the
    // selected text are only expected in the second run.
    for (const uint32_t field : {QZ_FIND_FIELD_NONE, QZ_FIND_FIELD_WHERE}) {
        record.wrongField = field;
        CFindDlg dialog(&record, state->dataFolder);
        // The dialog is shown so that a focus widget is assigned.
        dialog.show();
        auto* where = Child<QComboBox>(dialog, "idc_23111");
        // isAncestorOf also accepts the combo itself or any widget inside it, such as its line
        // edit, which is where the focus lands.
        const bool focused = dialog.focusWidget() && where->isAncestorOf(dialog.focusWidget());
        EXPECT_EQ(focused, field == QZ_FIND_FIELD_WHERE) << field;
        EXPECT_EQ(where->lineEdit()->selectedText(), field == QZ_FIND_FIELD_WHERE ? record.findWhere : QString());
    }
}

TEST_F(FindTest, HistoriesIgnoreCaseAndGrowWithEachStart)
{
    // "photo" differs from "Photo" only in case and is dropped, and the empty item is dropped as
    // well. expression_type 2, whole_words TRUE and "no" for search_metadata set the option
    // widgets checked below.
    WriteSettings("<find_setup><find_what><item>Photo</item><item>photo</item><item></item><item>Notes</item>"
                  "</find_what><text><item>holiday</item></text><expression_type>2</expression_type>"
                  "<whole_words>TRUE</whole_words><search_metadata>no</search_metadata></find_setup>");
    QZ_SHARED_FIND record;
    {
        CFindDlg dialog(&record, state->dataFolder);
        auto* what = Child<QComboBox>(dialog, "idc_23110");
        EXPECT_EQ(Items(what), QStringList({"Photo", "Notes"}));
        EXPECT_EQ(Items(Child<QComboBox>(dialog, "idc_23116")), QStringList({"holiday"}));
        EXPECT_TRUE(Child<QRadioButton>(dialog, "idc_23140")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(dialog, "idc_23123")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(dialog, "idc_23166")->isChecked());
        // "PHOTO" matches "Photo" when case is ignored, which checks how a case-only duplicate is
        // stored.
        what->setEditText("PHOTO");
        Child<QComboBox>(dialog, "idc_23111")->setEditText("\\Disks\\");
        ASSERT_EQ(Finish(dialog, true), QDialog::Accepted);
        EXPECT_EQ(Items(what), QStringList({"Photo", "Notes"}));  // typing never adds to the list
    }
    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(SettingsPath()));
    // The first child of the root is read as the what-history, so this depends on that list being
    // written first.
    const int what = document.GetFirstChildNode(document.GetRootNode());
    QStringList saved;
    for (int item = document.GetFirstChildNode(what); item >= 0; item = document.GetNextSiblingNode(item))
        saved.append(*document.GetNodeValue(item));
    // The new entry goes first and the file still keeps "Photo" after it. On the next load,
    // ignoring case drops "Photo" and leaves PHOTO, Notes.
    EXPECT_EQ(saved, QStringList({"PHOTO", "Photo", "Notes"}));
    // An option the dialog does not change is still written back with its loaded value.
    EXPECT_TRUE(document.ToText().contains("<expression_type>2</expression_type>"));

    CFindDlg again(&record, state->dataFolder);
    EXPECT_EQ(Items(Child<QComboBox>(again, "idc_23110")), QStringList({"PHOTO", "Notes"}));
    // The where-history starts empty and gains the accepted path.
    EXPECT_EQ(Items(Child<QComboBox>(again, "idc_23111")), QStringList({"\\Disks\\"}));
}

// A history entry that begins with the typed text is offered, never written into the field: the dialog takes
// what the user typed, also after Enter.
TEST_F(FindTest, HistoryIsOfferedButTheTypedTextIsTaken)
{
    // Each stored entry begins with the text typed below, so the combo has something it could
    // offer as a completion.
    WriteSettings("<find_setup><find_where><item>\\Root\\Photos\\CD 12</item></find_where>"
                  "<find_what><item>song*.mp3</item></find_what></find_setup>");
    QZ_SHARED_FIND record;
    CFindDlg dialog(&record, state->dataFolder);
    dialog.show();
    // Key clicks only reach the line edit once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const struct {
        const char* combo;
        QString typed;
    } fields[] = {{"idc_23111", QStringLiteral("\\Root")}, {"idc_23110", QStringLiteral("song")}};
    for (const auto& field : fields) {
        QLineEdit* edit = Child<QComboBox>(dialog, field.combo)->lineEdit();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, field.typed);
        EXPECT_EQ(edit->text().toStdString(), field.typed.toStdString()) << field.combo;
        // Pressing Enter must not put the offered history entry into the field.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text().toStdString(), field.typed.toStdString()) << field.combo;
    }
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(record.findWhere, QStringLiteral("\\Root"));
    EXPECT_EQ(record.findWhat, QStringLiteral("song"));
}

TEST_F(FindTest, SettingsThatDoNotLoadOrAreOutOfRangeLeaveTheDefaults)
{
    // The first body has value 7 in a root that is never closed, the second uses a different root
    // element, and the third has a value that is not a number. Each must leave expressionType at 0
    // and searchMetadata on.
    for (const char* body : {"<find_setup><expression_type>7</expression_type>", "<other><expression_type>1"
                                                                                  "</expression_type></other>",
                             "<find_setup><expression_type>x</expression_type></find_setup>"}) {
        WriteSettings(QString::fromLatin1(body));
        // A new form on every pass means defaults from an earlier pass cannot leak into this one.
        SFindForm form;
        form.loadSettings(SettingsPath());
        EXPECT_EQ(form.expressionType, 0) << body;
        EXPECT_TRUE(form.searchMetadata);
    }
}

TEST_F(FindTest, RecordRoundTripsWithLocalPickers)
{
    ScopedTimeZone zone("America/New_York");
    QZ_SHARED_FIND record;
    record.criteria = QZ_FIND_TEXT | QZ_FIND_DATE_RANGE | QZ_FIND_NOT_OLDER | QZ_FIND_SIZE | QZ_FIND_ATTRIBUTES;
    record.findWhat = "*.jpg";
    record.textExpression = "+sea -sun";
    record.expressionType = 2;
    record.caseSensitive = 1;
    record.searchMetadata = 0;
    record.searchAliases = 1;
    // 12:00 UTC on 1 July is 08:00 in New York, and 23:30:15 UTC on 31 December is 18:30:15, so
    // both offsets are checked.
    DateTimeToFileTime(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC), &record.firstDate);
    DateTimeToFileTime(QDateTime(QDate(2024, 12, 31), QTime(23, 30, 15), Qt::UTC), &record.secondDate);
    record.ageNumber = 3;
    record.ageUnit = QZ_AGE_WEEK;
    record.sizeComparison = QZ_SIZE_LESS;
    record.sizeNumber = 0xFFFFFFF0u;  // beyond the spin box: clamped
    record.sizeUnit = QZ_SIZE_MEGABYTES;
    record.attributeMask = 0x20 | 0x2 | 0x10;
    // Kept as a copy so the fields the dialog writes back can be compared with what went in.
    const QZ_SHARED_FIND original = record;

    CFindDlg dialog(&record, state->dataFolder);
    // Summer time in New York: UTC-4; winter: UTC-5.
    EXPECT_EQ(Child<QDateTimeEdit>(dialog, "idc_23129")->dateTime().time(), QTime(8, 0));
    EXPECT_EQ(Child<QDateTimeEdit>(dialog, "idc_23130")->dateTime().time(), QTime(18, 30, 15));
    // The spin box holds an int, so 0xFFFFFFF0 is shown as INT_MAX, and INT_MAX (not the original
    // value) is what comes back in sizeNumber.
    EXPECT_EQ(Child<QSpinBox>(dialog, "idc_23134")->value(), INT_MAX);
    EXPECT_TRUE(Child<QCheckBox>(dialog, "idc_23118")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "idc_23120")->isChecked());
    ASSERT_EQ(Finish(dialog, true), QDialog::Accepted);

    EXPECT_EQ(record.criteria, original.criteria);
    EXPECT_EQ(record.firstDate, original.firstDate);
    EXPECT_EQ(record.secondDate, original.secondDate);
    EXPECT_EQ(record.textExpression, original.textExpression);
    EXPECT_EQ(record.expressionType, 2u);
    EXPECT_EQ(record.caseSensitive, 1);
    EXPECT_EQ(record.searchMetadata, 0);
    EXPECT_EQ(record.searchAliases, 1);
    EXPECT_EQ(record.ageNumber, 3u);
    EXPECT_EQ(record.ageUnit, uint32_t(QZ_AGE_WEEK));
    EXPECT_EQ(record.sizeComparison, uint32_t(QZ_SIZE_LESS));
    EXPECT_EQ(record.sizeNumber, uint32_t(INT_MAX));
    EXPECT_EQ(record.sizeUnit, uint32_t(QZ_SIZE_MEGABYTES));
    EXPECT_EQ(record.attributeMask, original.attributeMask);
    // searchArchives comes back as 1 even though this test never set it.
    EXPECT_EQ(record.searchArchives, 1);
}

TEST_F(FindTest, UncheckedCriteriaLeaveTheirFieldsAndClearTheirBits)
{
    QZ_SHARED_FIND record;
    record.criteria = QZ_FIND_TEXT | QZ_FIND_SIZE;
    record.textExpression = "kept";
    record.wholeWords = 1;
    record.sizeNumber = 12;
    CFindDlg dialog(&record, state->dataFolder);
    // Text and size are turned off, 23063 is cleared and the date-range box is turned on. Only the
    // date-range bit survives, while the text fields keep their old values.
    Child<QCheckBox>(dialog, "idc_23064")->setChecked(false);
    Child<QCheckBox>(dialog, "idc_23128")->setChecked(false);
    Child<QCheckBox>(dialog, "idc_23063")->setChecked(false);
    Child<QCheckBox>(dialog, "idc_23126")->setChecked(true);
    ASSERT_EQ(Finish(dialog, true), QDialog::Accepted);
    EXPECT_EQ(record.criteria, uint32_t(QZ_FIND_DATE_RANGE));
    EXPECT_EQ(record.textExpression, "kept");
    EXPECT_EQ(record.wholeWords, 1);
    EXPECT_EQ(record.searchArchives, 0);
    FILETIME now = 0;
    GetCurrentFileTime(&now);
    // The first picker's time becomes firstDate, so it must lie within 600 seconds, counted in
    // file-time ticks, of the current time.
    EXPECT_LE(now - record.firstDate, 600 * QZ_FILETIME_TICKS_PER_SECOND);  // the pickers start at now

    // Cancel writes neither the file nor the record.
    QFile::remove(SettingsPath());
    const QZ_SHARED_FIND before = record;
    CFindDlg cancelled(&record, state->dataFolder);
    Child<QComboBox>(cancelled, "idc_23110")->setEditText("changed");
    Finish(cancelled, false);
    EXPECT_EQ(record.findWhat, before.findWhat);
    EXPECT_FALSE(QFile::exists(SettingsPath()));
}

}  // namespace
