/*
 * Tests CEditEx word movement with folder-path delimiters, the CProgressDlg cancel flow and
 * CMetaDataInfo's item list, and checks type traits of CProgressStatus and CStringEx at compile
 * time. Key presses go through QApplication::sendEvent, so each widget's own key handling runs as
 * it would for a real keystroke, and a QApplication must exist while these tests run.
 */
#include "qzshared/EditEx.h"
#include "qzshared/MetaDataInfo.h"
#include "qzshared/ProgressDlg.h"
#include "qzshared/ProgressStatus.h"
#include "qzshared/StringEx.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// CProgressStatus must be abstract and deletable through a base pointer; CStringEx must also be
// copy-assignable.
static_assert(std::has_virtual_destructor_v<CProgressStatus>);
static_assert(std::is_abstract_v<CProgressStatus>);
static_assert(std::has_virtual_destructor_v<CStringEx> && std::is_copy_assignable_v<CStringEx>);

// Sends only the press event; no key release follows.
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

TEST(EditEx, DelimiterTest)
{
    for (QChar c : QStringView(u"\\/ ,."))
        EXPECT_TRUE(CEditEx::IsFolderPathDelimiter(c)) << int(c.unicode());
    for (QChar c : QStringView(u"a9:-_;\t"))
        EXPECT_FALSE(CEditEx::IsFolderPathDelimiter(c)) << int(c.unicode());
}

TEST(EditEx, WordStopsAtPathDelimiters)
{
    const QStringView path = u"C:\\Program Files\\my.app/x";
    // A stop is the start of the next word after its delimiters. ':' is not a delimiter, so 0
    // jumps past "C:\" to 3; "my.app" stops at 17 and 20, and the last stop is the end, 25.
    // Backward from inside a word, e.g. 13, goes to that word's start, 11.
    const qsizetype forward[][2] = {{0, 3}, {3, 11}, {5, 11}, {11, 17}, {17, 20}, {20, 24}, {24, 25}, {25, 25}};
    for (const auto& [from, to] : forward)
        EXPECT_EQ(CEditEx::NextWordStop(path, from), to) << "from " << from;
    const qsizetype backward[][2] = {{25, 24}, {24, 20}, {20, 17}, {17, 11}, {13, 11}, {3, 0}, {0, 0}};
    for (const auto& [from, to] : backward)
        EXPECT_EQ(CEditEx::PreviousWordStop(path, from), to) << "from " << from;
}

// The delimiter switch belongs to each object: enabling it on one edit does not change another.
// Turning it off restores the default movement.
TEST(EditEx, KeysFollowTheSwitchOfEachObject)
{
    CEditEx paths;
    CEditEx plain;
    paths.EnableFolderPathDelimiter(1);
    for (CEditEx* edit : {&paths, &plain}) {
        edit->setText(QStringLiteral("/home/file.txt"));
        edit->setCursorPosition(6);
        PressKey(edit, Qt::Key_Right, Qt::ControlModifier);
    }
    // From 6 (after "/home/"), "file." is skipped and the cursor stops at the start of "txt".
    EXPECT_EQ(paths.cursorPosition(), 11);  // stops at "txt"
    EXPECT_NE(plain.cursorPosition(), 11);

    paths.EnableFolderPathDelimiter(0);
    paths.setCursorPosition(6);
    PressKey(&paths, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(paths.cursorPosition(), plain.cursorPosition());
}

TEST(EditEx, SelectsAndDeletesWords)
{
    CEditEx edit;
    edit.EnableFolderPathDelimiter(1);
    edit.setText(QStringLiteral("/home/user/file.txt"));

    edit.setCursorPosition(1);
    // The selection runs to the next stop, so it includes the trailing "/".
    PressKey(&edit, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("home/"));

    edit.setCursorPosition(10);
    // Deletes "user" back to offset 6, leaving a double slash. Ctrl+Delete then removes the one
    // "/" up to the next word.
    PressKey(&edit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("/home//file.txt"));
    EXPECT_EQ(edit.cursorPosition(), 6);

    PressKey(&edit, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("/home/file.txt"));

    // In read-only mode the word-delete keys leave the text as it is.
    edit.setReadOnly(true);
    edit.setCursorPosition(edit.text().size());
    PressKey(&edit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("/home/file.txt"));
}

TEST(ProgressDlg, CancelSetsTheFlagAndKeepsTheDialogOpen)
{
    QWidget owner;
    CProgressDlg dialog;
    EXPECT_EQ(dialog.GetTitle(), QStringLiteral("Progress"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("idd_1001"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Search...."));
    EXPECT_EQ(dialog.GetCancelStatus(), 0);

    ASSERT_TRUE(dialog.Create(&owner));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.parentWidget(), &owner);

    auto* text = dialog.findChild<QLabel*>(QStringLiteral("idc_1000"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Static"));
    dialog.SetProgressText(QStringLiteral("\\Disks\\CD 1"));
    EXPECT_EQ(text->text(), QStringLiteral("\\Disks\\CD 1"));

    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("idc_2"));
    ASSERT_NE(cancel, nullptr);
    // Cancel and Escape both set the flag to 1 and leave the dialog visible.
    cancel->click();
    EXPECT_EQ(dialog.GetCancelStatus(), 1);
    EXPECT_TRUE(dialog.isVisible());

    // Clearing the flag first means the Escape check does not pass on the click's leftover value.
    dialog.SetCancelStatus(0);
    PressKey(&dialog, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(dialog.GetCancelStatus(), 1);
    EXPECT_TRUE(dialog.isVisible());
}

// Exposes CMetaDataInfo's protected members to the test through using-declarations.
class MetaDataFields : public CMetaDataInfo {
public:
    MetaDataFields()
        : CMetaDataInfo(0)
    {
    }
    using CMetaDataInfo::AddItem;
    using CMetaDataInfo::Clear;
    using CMetaDataInfo::GetName;
    using CMetaDataInfo::GetType;
};

TEST(MetaDataInfo, StartsWithAuthorAndKeepsItsOwnNames)
{
    MetaDataFields fields;
    // A new object starts with one item of type 5 named "Author".
    EXPECT_EQ(fields.GetType(0), 5);
    EXPECT_EQ(fields.GetName(0), QStringLiteral("Author"));

    QString name = QStringLiteral("Title");
    // AddItem returns the new index, 1 here, and stores its own copy of the name, so changing the
    // argument afterwards has no effect.
    EXPECT_EQ(fields.AddItem(7, name), 1);
    name = QStringLiteral("changed");
    EXPECT_EQ(fields.GetType(1), 7);
    EXPECT_EQ(fields.GetName(1), QStringLiteral("Title"));

    // An index past the end gives type 0 and an empty name.
    EXPECT_EQ(fields.GetType(2), 0);
    EXPECT_TRUE(fields.GetName(0xFFFF).isEmpty());

    fields.Clear();
    EXPECT_EQ(fields.GetType(0), 0);
    // After Clear the next item goes in at index 0.
    EXPECT_EQ(fields.AddItem(3, QStringLiteral("Subject")), 0);
}

}  // namespace
