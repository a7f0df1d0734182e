// The program's message boxes: over the frame, or over the modal dialog that asked.
#include "app/PromptBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Shows a message through the prompts and returns the parent of the box that came up.
QWidget* ParentOfTheBox(CMessageBoxPrompts& prompts)
{
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&parent] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            parent = box->parentWidget();
            box->accept();
        }
    });
    prompts.message(QStringLiteral("The path \"/nowhere\" does not exist."), QString(), PromptIcon::Warning);
    return parent;
}

}  // namespace

TEST(PromptBoxesTest, BoxStandsOverTheModalDialogThatIsOpen)
{
    QWidget frame;
    frame.show();
    CMessageBoxPrompts prompts(&frame);
    EXPECT_EQ(ParentOfTheBox(prompts), &frame);

    QDialog wizard;  // a wizard of the settings library has no parent
    wizard.setModal(true);
    wizard.show();
    EXPECT_EQ(ParentOfTheBox(prompts), &wizard);
}
