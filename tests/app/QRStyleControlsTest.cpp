// The style buttons and the colour button of the input bar, clicked as a user clicks them.
#include "QRColorsPopup.h"
#include "QRStylesView.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

QString imagesDir()
{
    return qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources/Images");
}

class QRStyleControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&window);
        styles = new QRStylesView(&window, imagesDir());
        colors = new QRColorsPopup(&window, imagesDir());
        layout->addWidget(styles);
        layout->addWidget(colors);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The middle of button i (0 Plain ... 3 Reverse): the buttons are 24 pixels wide.
    void click(int i) { QTest::mouseClick(styles, Qt::LeftButton, {}, QPoint(i * 24 + 12, 10)); }

    QWidget window;
    QRStylesView* styles = nullptr;
    QRColorsPopup* colors = nullptr;
};

} // namespace

TEST_F(QRStyleControlsTest, PlainExcludesTheOtherStyles)
{
    ASSERT_TRUE(styles->isValid());
    QSignalSpy plain(styles, &QRStylesView::plainAction);
    QSignalSpy bold(styles, &QRStylesView::boldAction);
    EXPECT_TRUE(styles->plainIsPressed());
    click(1);
    click(2);
    EXPECT_TRUE(styles->boldIsPressed());
    EXPECT_TRUE(styles->underlineIsPressed());
    EXPECT_FALSE(styles->plainIsPressed());
    EXPECT_EQ(bold.count(), 1);
    click(0);
    EXPECT_TRUE(styles->plainIsPressed());
    EXPECT_FALSE(styles->boldIsPressed());
    EXPECT_FALSE(styles->underlineIsPressed());
    EXPECT_EQ(plain.count(), 1);
    // Plain pressed again still says so.
    click(0);
    EXPECT_EQ(plain.count(), 2);
    // The setters follow the same rule.
    styles->setReverse(true);
    EXPECT_FALSE(styles->plainIsPressed());
    styles->setPlain(true);
    EXPECT_FALSE(styles->reverseIsPressed());
}

TEST_F(QRStyleControlsTest, ClicksCountOnlyInAnActiveWindow)
{
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    click(1);
    EXPECT_FALSE(styles->boldIsPressed());
}

TEST_F(QRStyleControlsTest, ColourMenusHoldEveryIRCColourAndNoColour)
{
    ASSERT_EQ(colors->foregroundMenu()->actions().size(), 17);
    EXPECT_EQ(colors->foregroundMenu()->actions().first()->text(), QStringLiteral("--"));
    EXPECT_EQ(colors->backgroundMenu()->actions().size(), 17);
    QSignalSpy chosen(colors, &QRColorsPopup::foregroundColorAction);
    colors->foregroundMenu()->actions()[5]->trigger();
    EXPECT_EQ(colors->indexOfSelectedForegroundColor(), 5u);
    EXPECT_TRUE(colors->foregroundMenu()->actions()[5]->isChecked());
    EXPECT_EQ(chosen.count(), 1);
    // An index past the menu changes nothing.
    colors->selectForegroundColorAtIndex(17);
    EXPECT_EQ(colors->indexOfSelectedForegroundColor(), 5u);
    colors->resetSelectedColors();
    EXPECT_EQ(colors->indexOfSelectedForegroundColor(), 0u);
    EXPECT_FALSE(colors->foregroundMenu()->actions()[5]->isChecked());
    EXPECT_TRUE(colors->foregroundMenu()->actions()[0]->isChecked());
}
