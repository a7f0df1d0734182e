/*
 * Shows a CFindComboButton in a focusable window and drives it with keys: Return queues
 * CommandPosted carrying the find command id and keeps the typed text, and Escape hands focus back
 * to the window.
 */
#include "frame/FindComboButton.h"
#include "app/commands.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(FindComboButtonTest, EnterPostsTheFindCommandAndEscapeLeavesTheBox)
{
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(&window);
    auto* box = new CFindComboButton;
    layout->addWidget(box);
    window.show();
    QApplication::setActiveWindow(&window);
    QSignalSpy posted(box, &CFindComboButton::CommandPosted);
    box->lineEdit()->setFocus();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("holiday"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(posted.count(), 0);  // posted, not sent
    // The signal arrives through the event queue, so only running the queue here makes the count
    // reach one.
    QCoreApplication::processEvents();
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.first().first().toInt(), ID_UNUSED_57645);
    EXPECT_EQ(box->currentText(), QStringLiteral("holiday"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &window);
}
