// The style buttons and the colour button of the input bar, clicked as a user clicks them.
#include "QRColorsPopup.h"
#include "QRStylesView.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Shows a style button row and a colour popup in one active window and checks their state after
// real mouse clicks, setter calls and menu triggers. The fixture rebuilds the window for each
// test, and its click helper turns a button index into a point on the styles view. Signal spies
// count the emitted actions, while the getters tell which styles or colour are on. The window must
// be active before a click is sent, since the view ignores clicks otherwise.
QString imagesDir()
{
    // With QUOR_SOURCE_DIR unset the variable reads as empty, leaving the absolute path
    // /resources/Images.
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
        // Activation arrives asynchronously; a failure here is fatal, so the test body does not
        // run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The middle of button i (0 Plain ... 3 Reverse): the buttons are 24 pixels wide.
    void click(int i) { QTest::mouseClick(styles, Qt::LeftButton, {}, QPoint(i * 24 + 12, 10)); }

    // Owns both controls as their Qt parent, so the raw pointers below need no delete.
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
    // Still one: the click on Underline left Bold on without announcing it again.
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

TEST_F(QRStyleControlsTest, EachButtonsPlaceTakesItsClicksAndNoOther)
{
    ASSERT_TRUE(styles->isValid());
    // Clicked at each edge and in the middle of its place, a button alone turns on.
    const std::function<bool()> pressed[] = {[&] { return styles->boldIsPressed(); },
                                             [&] { return styles->underlineIsPressed(); },
                                             [&] { return styles->reverseIsPressed(); }};
    // Lets button 0 start at x = 0. QRect::right() is the last pixel inside, so places 0 to 23 and
    // 24 to 47 touch without overlapping.
    int right = -1;
    for (int button = 0; button < 4; ++button) {
        const QRect place = styles->buttonRect(button);
        ASSERT_FALSE(place.isEmpty()) << button;
        EXPECT_GT(place.left(), right) << "button " << button << " overlaps the one before";
        right = place.right();
        for (const int x : {place.left(), place.center().x(), place.right()}) {
            // Each click starts from Plain alone, so a style left on by the previous click cannot
            // affect the result.
            styles->setPlain(true);
            QTest::mouseClick(styles, Qt::LeftButton, {}, QPoint(x, place.center().y()));
            // Plain has no entry in pressed, hence the shift by one: button 2 is pressed[1].
            for (int other = 1; other < 4; ++other)
                EXPECT_EQ(pressed[other - 1](), other == button) << "button " << button << " at " << x;
            EXPECT_EQ(styles->plainIsPressed(), button == 0) << "button " << button << " at " << x;
        }
    }
    EXPECT_TRUE(styles->buttonRect(4).isNull());
}

TEST_F(QRStyleControlsTest, ClicksCountOnlyInAnActiveWindow)
{
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The event still goes straight to the styles view, so it is the view that must refuse it.
    click(1);
    EXPECT_FALSE(styles->boldIsPressed());
}

TEST_F(QRStyleControlsTest, ColourMenusHoldEveryIRCColourAndNoColour)
{
    // Sixteen colours plus the "--" entry at index 0. Fatal on mismatch, because entry 5 is read
    // below.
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
