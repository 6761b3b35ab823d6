// User scripts from the windows of the real program under Xvfb, connected to ngircd with irssi in
// #quor: LOADAS without a path opens a file panel in the scripts folder, the script picked there
// loads and runs, UNLOADAS's panel cancelled leaves it loaded, and picked it unloads it; a script
// file's error is reported on the line that holds the failing command.
#include "QuorPeersFixture.h"

#include <QDir>
#include <QFile>
#include <csignal>

namespace {

class QuorUserScriptsPeersTest : public QuorPeersFixture {
protected:
    // Whether some message view shows a line holding text.
    bool anyViewShows(const QString& text) const
    {
        return waitUntil([&] {
            for (const ShownView& view : quor.views())
                if (view.find(text))
                    return true;
            return false;
        }, 15000);
    }
    // Types name into the open panel's file name field and accepts it. The click that gives the
    // field the keyboard is made again should it be lost.
    void pick(const QString& name)
    {
        std::optional<ShownWidget> field;
        ASSERT_TRUE(waitUntil([&] { return (field = quor.widgetNamed(QStringLiteral("fileNameEdit"))).has_value(); }));
        ASSERT_TRUE(quor.clickUntil(field->rect.center(), [&] {
            const std::optional<ShownWidget> shown = quor.widgetNamed(QStringLiteral("fileNameEdit"));
            return shown && shown->focused;
        }));
        ASSERT_TRUE(quor.type(name));
    }
};

TEST_F(QuorUserScriptsPeersTest, LoadasWithoutAPathLoadsTheScriptPickedInThePanel)
{
    const QString scripts = quor.dataDir() + QStringLiteral("/Scripts");
    ASSERT_TRUE(QDir().mkpath(scripts));
    QFile file(scripts + QStringLiteral("/greeter.js"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("function run() { quor.print('greeter script is running') }\n"
               "function unload() { quor.print('greeter script unloaded') }\n");
    file.close();
    startWithDrawer();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(quor.type(QStringLiteral("/loadas"), true, QuorWindow::main()));
    ASSERT_TRUE(windowShown(QStringLiteral("Load a Script"))) << quor.output().toStdString();
    // The panel opens in the scripts folder, which it lists: the bare file name is enough.
    ASSERT_TRUE(waitUntil([&] { return quor.widgetNamed(QStringLiteral("fileNameEdit")).has_value(); }));
    EXPECT_TRUE(waitUntil([&] {
        for (const ShownItems& items : quor.itemViews())
            if (items.window == QStringLiteral("Load a Script") && items.find(QStringLiteral("greeter.js")))
                return true;
        return false;
    })) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("loadas-panel"));
    pick(QStringLiteral("greeter.js"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(windowGone(QStringLiteral("Load a Script")));
    ASSERT_TRUE(anyViewShows(QStringLiteral("greeter script is running"))) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("loadas-loaded"));
    // Without a window manager nothing hands the keyboard back to the main window once a panel
    // has gone: the commands are typed there as after a click on it.

    // Cancelled: the script stays loaded.
    ASSERT_TRUE(quor.type(QStringLiteral("/unloadas"), true, QuorWindow::main()));
    ASSERT_TRUE(windowShown(QStringLiteral("Unload a Script")));
    ASSERT_TRUE(waitUntil([&] { return quor.widgetNamed(QStringLiteral("fileNameEdit")).has_value(); }));
    // Escape closes the panel (pressed again should it be lost, while the panel is there).
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("Escape"), [&] { return !quor.widgetNamed(QStringLiteral("fileNameEdit")); },
                              QuorWindow::titled(QStringLiteral("Unload a Script"))));
    ASSERT_TRUE(windowGone(QStringLiteral("Unload a Script")));
    ASSERT_TRUE(quor.type(QStringLiteral("/loadas -l"), true, QuorWindow::main()));
    ASSERT_TRUE(anyViewShows(scripts + QStringLiteral("/greeter"))) << quor.output().toStdString();

    // Picked: unloaded, with its unload handler.
    ASSERT_TRUE(quor.type(QStringLiteral("/unloadas"), true, QuorWindow::main()));
    ASSERT_TRUE(windowShown(QStringLiteral("Unload a Script")));
    pick(QStringLiteral("greeter.js"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(anyViewShows(QStringLiteral("greeter script unloaded"))) << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// A script file saved with a line feed after its last line, run with /parse from the input line:
// the command that fails on that line is reported there, not on the empty line after it.
TEST_F(QuorUserScriptsPeersTest, AFailingCommandOnAFilesLastLineIsReportedOnThatLine)
{
    const QString path = quor.dataDir() + QStringLiteral("/send.qrs");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("echo sending the file\nDCC.SEND -C irssi file.txt\n");
    file.close();
    startWithDrawer();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(quor.type(QStringLiteral("/parse ") + path, true, QuorWindow::main()));
    ASSERT_TRUE(anyViewShows(QStringLiteral("sending the file"))) << quor.output().toStdString();
    EXPECT_TRUE(anyViewShows(QStringLiteral("Error token: -c requires -i and -p")));
    EXPECT_TRUE(anyViewShows(QStringLiteral("Parsing stopped at line 2 , character 27")));
    EXPECT_TRUE(anyViewShows(QStringLiteral("DCC.SEND -C irssi file.txt")));
    quor.screenshot(QStringLiteral("parse-error-line"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

} // namespace
