// The Close key of a window without a menu bar, offscreen: Ctrl+W closes the window it was
// pressed in, through its close event (which may refuse), and no other window.
#include "kit/QRCloseShortcut.h"
#include "TestWait.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class Window : public QWidget {
public:
    int closeEvents = 0;
    bool refuse = false;

    Window() : QWidget(nullptr, Qt::Window)
    {
        (new QVBoxLayout(this))->addWidget(field = new QLineEdit);
        resize(200, 80);
    }

    QLineEdit* field;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        event->setAccepted(!refuse);
    }
};

void pressCloseIn(Window& window)
{
    window.activateWindow();
    window.field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.field, Qt::Key_W, Qt::ControlModifier);
}

} // namespace

TEST(QRCloseShortcutTest, CtrlWClosesTheWindowItWasPressedInThroughItsCloseEvent)
{
    Window window, other;
    QRCloseShortcut::install(&window);
    QRCloseShortcut::install(&other);
    other.show();
    window.show();
    pressCloseIn(window);
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }, 5000));
    EXPECT_EQ(window.closeEvents, 1);
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(other.closeEvents, 0);
}

TEST(QRCloseShortcutTest, AWindowThatRefusesToCloseStaysOpen)
{
    Window window;
    window.refuse = true;
    QRCloseShortcut::install(&window);
    window.show();
    pressCloseIn(window);
    EXPECT_TRUE(waitUntil([&] { return window.closeEvents == 1; }, 5000));
    EXPECT_TRUE(window.isVisible());
}
