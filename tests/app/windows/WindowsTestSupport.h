#pragma once
// The fixture of the window tests on the offscreen platform (the main window and the windows beside
// it): a connection whose thread is the test's own (ChannelTest), a registry holding it, the main
// window's controller, and a recorder of the lines the windows hand to the interpreter. Lines are
// posted as the engine posts them.
#include "../../irc/ChannelTestSupport.h"
#include "QRMessage.h"
#include "ScriptHostFakes.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "TestWait.h"

#include <QApplication>
#include <QWidget>

class WindowsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        registry.addContext(connection.get());
        controller = std::make_unique<QuorWindowController>(&registry, &scripts);
    }
    void TearDown() override
    {
        // Every window the test left open goes before the channels and the connection.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->testAttribute(Qt::WA_DeleteOnClose))
                window->close();
        }
        flushMainThread();
        controller.reset();
        registry.removeContext(connection.get());
        ChannelTest::TearDown();
    }

    // A display line for object (null: no context), as the engine posts it.
    static void post(const QString& text, const QString& from, QRMessage::Type type, QObject* object)
    {
        NotificationCenter::defaultCenter()->post(QRMessageNeedDisplay, object, {}, QRMessage::make(text, from, type));
    }

    QuorConnectionController registry;
    TypedLines scripts;
    std::unique_ptr<QuorWindowController> controller;
};
