// The split views of the channel area, offscreen: a double click on the main divider's grip hides
// the outline (1 pixel high) and a second brings back its height, with the topic bar in the
// divider all the while; a double click on the users list's grip hides the list (0 wide) and a
// second restores both widths; dragging that grip keeps the limits.
#include "channelbar/QRBarView.h"
#include "channelbar/QRChanSplitGrip.h"
#include "channelbar/QRChanSplitView.h"
#include "channelbar/QRLagMeterModeView.h"
#include "channelbar/QRMainSplitView.h"
#include "channelbar/QRTopicField.h"
#include "channelbar/QRUserCommandsTableView.h"

#include <QApplication>
#include <QLabel>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <gtest/gtest.h>

TEST(QRMainSplitViewTest, DoubleClickOnTheDividerHidesTheOutlineAndASecondBringsItBack)
{
    auto* bar = new QRBarView(new QRLagMeterModeView([] { return nullptr; }));
    QRMainSplitView split(bar);
    auto* top = new QWidget;
    top->setMinimumHeight(1);
    split.addWidget(top);
    split.addWidget(new QWidget);
    split.resize(400, 415);
    split.setSizes({150, 250});
    split.show();
    QApplication::processEvents();
    auto* handle = qobject_cast<QRMainSplitHandle*>(split.handle(1));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->height(), QRMainSplitView::DividerThickness);
    EXPECT_EQ(bar->parentWidget(), handle);
    EXPECT_EQ(bar->width(), 400 - QRMainSplitView::GripWidth);

    QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->gripRect().center());
    EXPECT_EQ(split.sizes(), (QList<int>{1, 399}));
    EXPECT_TRUE(split.topViewIsCollapsed());
    EXPECT_TRUE(bar->isVisible());
    QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->gripRect().center());
    EXPECT_EQ(split.sizes(), (QList<int>{150, 250}));

    // Clicks on the bar itself do nothing.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(split.sizes(), (QList<int>{150, 250}));

    split.setStandardDivider(true);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), &split);
    split.setStandardDivider(false);
    EXPECT_EQ(bar->parentWidget(), handle);
}

TEST(QRMainSplitViewTest, TheTopicTakesTheBarLessTheModeDiscs)
{
    auto* modes = new QRLagMeterModeView([] { return nullptr; });
    for (QChar letter : QStringLiteral("tnsipmkl"))
        modes->addDiscWithCharacter(letter);
    QRBarView bar(modes);
    bar.resize(500, 15);
    bar.show();
    QApplication::processEvents();
    EXPECT_EQ(modes->width(), modes->modeViewThickness());
    EXPECT_EQ(modes->geometry().right(), 500 - 2);
    EXPECT_EQ(bar.topicField()->geometry().right() + 1, modes->x());
}

TEST(QRChanSplitViewTest, TheGripHidesAndRestoresTheUsersListAndKeepsTheLimits)
{
    QRChanSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(601, 300);
    split.setSizes({450, 150});
    auto* grip = new QRChanSplitGrip(&split);
    split.widget(1)->resize(150, 300);
    grip->setParent(split.widget(1));
    split.show();
    QApplication::processEvents();

    QTest::mouseDClick(grip, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(split.sizes(), (QList<int>{600, 0}));
    EXPECT_TRUE(split.rightViewIsCollapsed());
    split.collapseRightSubview();
    EXPECT_EQ(split.sizes(), (QList<int>{450, 150}));

    split.moveDividerTo(560);
    EXPECT_EQ(split.sizes(), (QList<int>{500, 100}));
    split.moveDividerTo(20);
    EXPECT_EQ(split.sizes(), (QList<int>{100, 500}));
}

TEST(QRUserCommandsTableViewTest, ReturnAfterEditingKeepsTheRowAndTheFocus)
{
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            model.setItem(row, column, new QStandardItem(QStringLiteral("cmd%1").arg(row)));
    QRUserCommandsTableView table;
    table.setModel(&model);
    table.resize(300, 200);
    table.show();
    QApplication::setActiveWindow(&table);
    table.setCurrentIndex(model.index(1, 0));
    table.edit(model.index(1, 0));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, &table);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(model.item(1, 0)->text(), QStringLiteral("x"));
    EXPECT_EQ(table.currentIndex().row(), 1);
    EXPECT_EQ(table.selectionModel()->selectedRows().value(0).row(), 1);
}
