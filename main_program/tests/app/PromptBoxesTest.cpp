// The program's message boxes: over the window that raised them, the modal dialog that is open, or the frame.
#include "app/PromptBoxes.h"
#include "qzshared/PromptService.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows a message through the prompts and returns the parent of the box that came up.
QWidget* ParentOfTheBox(CMessageBoxPrompts& prompts, QWidget* owner = nullptr)
{
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&parent] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            parent = box->parentWidget();
            box->accept();
        }
    });
    prompts.message(QStringLiteral("The path \"/nowhere\" does not exist."), QString(), PromptIcon::Warning, owner);
    return parent;
}

}  // namespace

TEST(PromptBoxesTest, BoxStandsOverItsOwnerOrTheModalDialogThatIsOpen)
{
    QWidget frame;
    frame.show();
    CMessageBoxPrompts prompts(&frame);
    EXPECT_EQ(ParentOfTheBox(prompts), &frame);
    // A tool window of the frame (the scanning window) that asks has the box over itself.
    QDialog scanning(&frame, Qt::Tool);
    scanning.show();
    EXPECT_EQ(ParentOfTheBox(prompts, &scanning), &scanning);

    QDialog wizard;  // a wizard of the settings library has no parent
    wizard.setModal(true);
    wizard.show();
    EXPECT_EQ(ParentOfTheBox(prompts), &wizard);
}

// Once a box closes, the keyboard is back in the window that was in front when it opened (the scanning window),
// on the widget that had it, also where the window manager gave it to the main window when the box went.
TEST(PromptBoxesTest, TheKeyboardReturnsToTheWindowInFront)
{
    QWidget frame;
    frame.show();
    QDialog scanning(&frame, Qt::Tool);
    new QPushButton(QStringLiteral("Pause"), &scanning);
    auto* second = new QPushButton(QStringLiteral("Close"), &scanning);
    second->move(0, 40);
    scanning.show();
    scanning.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scanning));
    second->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), second);
    CPromptService::install(&frame, std::make_shared<CMessageBoxPrompts>(&frame));
    const auto uninstall = qScopeGuard([] { CPromptService::uninstall(); });
    const std::function<void()> prompting[] = {
        [] { CPromptService::message(QStringLiteral("The file is damaged."), QString(), PromptIcon::Warning); },
        [] {
            CPromptService::ask(QStringLiteral("Go on?"), QString(), PromptYesNo, PromptIcon::Question, PromptNoButton);
        },
    };
    for (const auto& prompt : prompting) {
        bool answered = false;
        QTimer::singleShot(0, &frame, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            box->done(QMessageBox::Ok);
            frame.activateWindow();
            answered = QTest::qWaitFor([&frame] { return QApplication::activeWindow() == &frame; });
        });
        prompt();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(QTest::qWaitFor([&scanning] { return QApplication::activeWindow() == &scanning; }));
        EXPECT_EQ(QApplication::focusWidget(), second);
    }
}

// Text copied out of a box holds none of the breaks that let a long place wrap in it: the whole text by Ctrl+C,
// and the part selected where the style lets the text be selected, across a line end.
TEST(PromptBoxesTest, CopiedTextHoldsNoBreaks)
{
    QWidget frame;
    frame.show();
    CMessageBoxPrompts prompts(&frame);
    const QString place = u'/' + QString(100, u'x') + QStringLiteral("/two/three/") + QString(50, u'y');
    const QString text = "Invalid Path: \"" + place + "\"\r\nCheck the place.";
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString shown;
    QString whole;
    QString part;
    QTimer::singleShot(0, &frame, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        clipboard->clear();
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        whole = clipboard->text();
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shown = label->text();
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        const qsizetype start = shown.indexOf(u'/');
        label->setSelection(int(start), int(shown.indexOf(QStringLiteral(" the place")) - start));
        label->setFocus();
        clipboard->clear();
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        part = clipboard->text();
        box->accept();
    });
    prompts.message(text, QString(), PromptIcon::Warning, nullptr);
    ASSERT_TRUE(shown.contains(QChar(0x200B)));  // the box breaks the place
    EXPECT_EQ(whole, text);
    EXPECT_EQ(part, place + "\"\nCheck");  // a line end as the label copies it
}
