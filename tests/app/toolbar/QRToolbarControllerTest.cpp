// The toolbar of the main window, offscreen, over a connection without a transport: the items'
// labels, images and states follow the current context and its connection's status, the join
// field keeps the recent channels (and its menu mirrors them), the channels list is hidden and
// shown, items whose window is not registered are disabled, and the user's arrangement is kept.
#include "QRServices.h"
#include "../irc/ChannelTestSupport.h"
#include "ScriptHostFakes.h"
#include "IRCQuery.h"
#include "QRScriptHost.h"
#include "QRDialogSheets.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "SysLog.h"
#include "TestWait.h"
#include "UserDefaults.h"
#include "input/QuorTextView.h"
#include "channelbar/HideChannelsChecks.h"
#include "outline/QRChannelTable.h"
#include "outline/QRUsersTable.h"
#include "toolbar/QRComboTextField.h"
#include "toolbar/QRToolbarConfiguration.h"
#include "toolbar/QRToolbarController.h"
#include "toolbar/QRToolbarCustomizeDialog.h"
#include "QRToolbarItems.h"
#include "views/QRChannelView.h"

#include <QAction>
#include <QDockWidget>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest/QTest>

namespace {

// Counts the requests for the quick connection sheet in place of opening it, so a test can trigger
// the item without a dialog appearing. The other two requests are ignored.
class RecordingSheets : public QRDialogSheets {
public:
    int manual = 0;
    void manualConnection(QWidget*) override { ++manual; }
    void addConnection(QWidget*) override {}
    void modifyConnection(QWidget*, qlonglong) override {}
};

// Puts a whole window controller over the connection that ChannelTest provides and tests the
// toolbar through it. The preferences, the registered sheets, the log sink and the stored
// arrangement are shared by the process, so SetUp and TearDown clear or restore them around each
// test.
class QRToolbarControllerTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // The connection comes from ChannelTest, so the base has to run before the registry is
        // given it.
        ChannelTest::SetUp();
        // Emptied before the window exists, so the join field and its menu start without names
        // from an earlier test.
        QuorPreferences::sharedPreferences()->setRecentChannels({});
        registry.addContext(connection.get());
        windows = std::make_unique<QuorWindowController>(&registry, &scripts);
        // A plain pointer obtained from the window controller. A test that rebuilds the controller
        // has to fetch it again.
        toolbar = windows->toolbarController();
        // The sink captures this fixture, so TearDown must take it out before the fixture is
        // destroyed.
        SysLog::setSinkForTesting([this](const QString& line) { logged.append(line); });
        // Remembered because a test may register a local object in its place.
        registeredSheets = QRSheetServices::shared();
    }
    void TearDown() override
    {
        SysLog::setSinkForTesting({});
        // A RecordingSheets local to the test body is already destroyed here, so the registration
        // must not go on pointing to it.
        QRServices::set<QRSheetServices>(registeredSheets);
        // Tests store arrangements of their own, and the next window would otherwise start with
        // the last of them.
        QRToolbarConfiguration().resetToDefault();
        // The window controller was given pointers to the registry and the scripts, so it goes
        // first. The context is then removed while the connection still exists, and the base
        // cleans up last.
        windows.reset();
        registry.removeContext(connection.get());
        ChannelTest::TearDown();
    }

    QAction* item(const QString& identifier) const
    {
        QAction* found = toolbar->itemForIdentifier(identifier);
        EXPECT_NE(found, nullptr) << identifier.toStdString();
        return found;
    }
    QString label(const QString& identifier) const { return item(identifier)->text(); }

    // Types name into the join field and presses Return there.
    void join(const QString& name)
    {
        // Setting the text and emitting the signal directly needs neither focus nor a visible
        // window, and it works while the field is read-only.
        toolbar->joinField()->setText(name);
        Q_EMIT toolbar->joinField()->returnPressed();
    }

    // Separators become "-", so one list comparison checks the titles, their order and where the
    // separators stand.
    QStringList menuTitles() const
    {
        QStringList titles;
        for (const QAction* entry : toolbar->joinField()->recentMenu()->actions())
            titles.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
        return titles;
    }

    // Members are destroyed in reverse order, so the window controller goes before the scripts and
    // the registry even if TearDown did not reset it.
    QuorConnectionController registry;
    NoScripts scripts;
    std::unique_ptr<QuorWindowController> windows;
    QRToolbarController* toolbar = nullptr;
    QStringList logged;
    QRSheetServices* registeredSheets = nullptr;
};

} // namespace

TEST_F(QRToolbarControllerTest, TheConnectionItemFollowsTheStatusOfTheCurrentConnection)
{
    // The default context has no connection.
    EXPECT_EQ(label(QRToolbarItems::Connection), QStringLiteral("Connect"));
    windows->toggleContext(connection.get());
    struct Case {
        quint32 status;
        const char* label;
        bool joinFieldEditable;
    };
    // Connection offers what makes sense next: Disconnect in four of the statuses, Reconnect in
    // stsO and Connect in stsD. The join field can be edited in stsR alone.
    const QList<Case> cases{
        {QRContext::stsN, "Disconnect", false}, {QRContext::stsG, "Disconnect", false},
        {QRContext::stsC, "Disconnect", false}, {QRContext::stsR, "Disconnect", true},
        {QRContext::stsO, "Reconnect", false},  {QRContext::stsD, "Connect", false},
    };
    for (const Case& c : cases) {
        connection->setStatus(c.status);
        // Validated by hand, so the check does not depend on when a status change would update the
        // items.
        toolbar->validateVisibleItems();
        EXPECT_EQ(label(QRToolbarItems::Connection), QString::fromLatin1(c.label)) << c.label;
        EXPECT_EQ(!toolbar->joinField()->isReadOnly(), c.joinFieldEditable) << c.label;
        EXPECT_TRUE(item(QRToolbarItems::Connection)->isEnabled());
    }
    // Connect with no connection opens the quick connection sheet.
    RecordingSheets sheets;
    QRServices::set<QRSheetServices>(&sheets);
    // Back to the default context, which has no connection. The same item that acts on a
    // connection elsewhere now has to ask for one.
    windows->toggleContext(nullptr);
    item(QRToolbarItems::Connection)->trigger();
    EXPECT_EQ(sheets.manual, 1);
}

TEST_F(QRToolbarControllerTest, TheItemsFollowTheCurrentContext)
{
    connection->setStatus(QRContext::stsR);
    // The windows these items open are registered, as the program does.
    QRToolbarController::Services services;
    // The functions do nothing. That they are set is enough to let the items be enabled, and the
    // context then decides.
    services.channelAttributes = [](IRCChannel*) {};
    services.duplicateChannel = [](QRContext*) {};
    services.audioChat = [](IRCChannel*, const QString&) {};
    toolbar->setServices(services);
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("@ana bob"));
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("ana"));
    struct State {
        bool leave, attributes, duplicate, audio;
        const char* leaveLabel;
    };
    // Leave is checked in the arrangement already in place. The other three are read after all
    // allowed items are put in the toolbar, so the result does not depend on which of them the
    // default set holds.
    const auto expect = [&](const State& s, const char* where) {
        EXPECT_EQ(item(QRToolbarItems::Leave)->isEnabled(), s.leave) << where;
        EXPECT_EQ(label(QRToolbarItems::Leave), QString::fromLatin1(s.leaveLabel)) << where;
        toolbar->setItemIdentifiers(QRToolbarItems::allowedItemIdentifiers());
        EXPECT_EQ(item(QRToolbarItems::ChannelAttributes)->isEnabled(), s.attributes) << where;
        EXPECT_EQ(item(QRToolbarItems::DuplicateChannel)->isEnabled(), s.duplicate) << where;
        EXPECT_EQ(item(QRToolbarItems::AudioChat)->isEnabled(), s.audio) << where;
    };
    windows->toggleContext(connection.get());
    // With a connection current, Leave is disabled but still carries the query's label, as only a
    // channel gives it the other one.
    expect({false, false, false, false, "Close the query"}, "the connection");
    windows->toggleContext(channel.get());
    // Audio chat stays off although its function is registered, because no user is selected yet.
    expect({true, true, true, false, "Leave channel"}, "the channel");
    // Audio chat wants a user selected in the users list.
    windows->usersTable()->selectRow(0);
    // Lets pending events run, since nothing here validates the items after the selection changes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(item(QRToolbarItems::AudioChat)->isEnabled());
    windows->toggleContext(query.get());
    // A query needs no selection for audio chat, and it can be duplicated, but it has no channel
    // attributes.
    expect({true, false, true, false, "Close the query"}, "the query");
}

TEST_F(QRToolbarControllerTest, TheJoinFieldKeepsTheRecentChannelsAndItsMenuMirrorsThem)
{
    // The spaces around the name are trimmed, so "#Foo" is stored. After "#bar" the list is #bar,
    // #Foo. Then "#foo" matches "#Foo" and moves it up in its first spelling, which gives #Foo,
    // #bar.
    join(QStringLiteral("  #Foo  "));
    join(QStringLiteral("#bar"));
    join(QStringLiteral("#foo"));
    // Known in another letter case: moved to the top, not added again.
    EXPECT_EQ(QuorPreferences::sharedPreferences()->recentChannels(), (QStringList{QStringLiteral("#Foo"), QStringLiteral("#bar")}));
    // Two leading spaces set the names off from the title, and code that looks up an entry by its
    // text has to include them.
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("Recent channels"), QStringLiteral("-"), QStringLiteral("  #Foo"),
                                         QStringLiteral("  #bar"), QStringLiteral("-"), QStringLiteral("Clear Menu")}));
    EXPECT_TRUE(QuorPreferences::sharedPreferences()->needsSave());
    // Without a registered connection nothing joins, and the log says so.
    EXPECT_TRUE(logged.contains(QStringLiteral("Error! I cannot join the channel #Foo"))) << logged.join('\n').toStdString();
    // An empty name adds no entry, so the count stays at two.
    join(QString());
    EXPECT_EQ(QuorPreferences::sharedPreferences()->recentChannels().size(), 2);

    // The eleventh distinct channel pushes the oldest out of the list and the menu.
    for (int i = 1; i <= 9; ++i)
        join(QStringLiteral("#c%1").arg(i));
    // Two names and nine more make eleven, one over the limit of ten. #bar had become the oldest
    // when #Foo moved up, so #bar drops out and #Foo is now last.
    const QStringList recent = QuorPreferences::sharedPreferences()->recentChannels();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), QStringLiteral("#c9"));
    EXPECT_EQ(recent.last(), QStringLiteral("#Foo"));
    EXPECT_FALSE(recent.contains(QStringLiteral("#bar")));
    // The field has a list of its own, which has to match the one in the preferences.
    EXPECT_EQ(toolbar->joinField()->recentChannels(), recent);

    // Choosing one from the menu puts it in the field and joins it: it goes to the top.
    QAction* foo = nullptr;
    for (QAction* entry : toolbar->joinField()->recentMenu()->actions())
        foo = entry->text() == QStringLiteral("  #Foo") ? entry : foo;
    ASSERT_NE(foo, nullptr);
    // Triggered after the loop and not inside it, because choosing an entry reorders the menu
    // being searched.
    foo->trigger();
    EXPECT_EQ(toolbar->joinField()->text(), QStringLiteral("#Foo"));
    // It was last of the ten, so being first shows that the menu takes the same path as typing the
    // name.
    EXPECT_EQ(QuorPreferences::sharedPreferences()->recentChannels().first(), QStringLiteral("#Foo"));

    // Clear Menu empties both.
    toolbar->joinField()->recentMenu()->actions().constLast()->trigger();
    EXPECT_TRUE(QuorPreferences::sharedPreferences()->recentChannels().isEmpty());
    // With no names left a single separator remains. The second one returns with the next name, as
    // the last check shows.
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("Recent channels"), QStringLiteral("-"), QStringLiteral("Clear Menu")}));
    // And the next name still lands between the fixed items.
    join(QStringLiteral("#again"));
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("Recent channels"), QStringLiteral("-"), QStringLiteral("  #again"),
                                         QStringLiteral("-"), QStringLiteral("Clear Menu")}));
}

TEST_F(QRToolbarControllerTest, AfterAJoinTheFieldHandsTheKeysBackAndANewNameReplacesTheOld)
{
    QMainWindow* window = windows->window();
    window->show();
    window->activateWindow();
    // A widget has focus only while its window is active, so the focus checks below mean nothing
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The field is read-only in the other statuses, and typed keys would then be lost.
    connection->setStatus(QRContext::stsR);
    windows->toggleContext(connection.get());
    QRComboTextField* field = toolbar->joinField();
    // Waits for the toolbar to update by itself, as no validation is called here.
    ASSERT_TRUE(waitUntil([&] { return !field->isReadOnly(); }));

    // "#New" and Return: the input line takes the keys again, the name stays in the field.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("#New"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(windows->lineView()->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("#New"));

    // Back in the field by the mouse, what is typed replaces it.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(field->hasFocus());
    // The click that brought the focus selected the whole name, so the first key replaces "#New"
    // and the result is not a mix of both.
    QTest::keyClicks(field, QStringLiteral("peer"));
    EXPECT_EQ(field->text(), QStringLiteral("peer"));
    // Once in the field, a click places the cursor as usual.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
    QTest::keyClicks(field, QStringLiteral("s"));
    EXPECT_EQ(field->text(), QStringLiteral("peers"));
}

TEST_F(QRToolbarControllerTest, ShowsAndHidesTheChannelsListInTheWindowAndInItsDrawer)
{
    windows->showWindow();
    const int height = outlineHeight(windows.get());
    // A list that had no height from the start would make the later comparisons pass without
    // showing anything.
    ASSERT_GT(height, 1);
    EXPECT_EQ(label(QRToolbarItems::ShowHideChannels), QStringLiteral("Hide Channels"));
    item(QRToolbarItems::ShowHideChannels)->trigger();
    // Only the outline goes: the topic bar with its discs and lag meter stays.
    expectChannelsHidden(windows.get());
    // No validation is called after the trigger, so the item has to renew its own label.
    EXPECT_EQ(label(QRToolbarItems::ShowHideChannels), QStringLiteral("Show Channels"));
    item(QRToolbarItems::ShowHideChannels)->trigger();
    // The list returns at its former height and not at some default one.
    EXPECT_EQ(outlineHeight(windows.get()), height);
    expectTopicBarShown(windows.get());
    EXPECT_EQ(label(QRToolbarItems::ShowHideChannels), QStringLiteral("Hide Channels"));

    // Moved out to its drawer, the item opens and closes the drawer.
    windows->moveChannelTable();
    // The label now has to be worked out from the drawer's visibility and no longer from the
    // outline's height in the window.
    toolbar->validateVisibleItems();
    EXPECT_EQ(label(QRToolbarItems::ShowHideChannels), QStringLiteral("Hide Channels"));
    item(QRToolbarItems::ShowHideChannels)->trigger();
    EXPECT_FALSE(windows->channelDrawer()->isVisible());
    EXPECT_EQ(label(QRToolbarItems::ShowHideChannels), QStringLiteral("Show Channels"));
    item(QRToolbarItems::ShowHideChannels)->trigger();
    EXPECT_TRUE(windows->channelDrawer()->isVisible());
}

TEST_F(QRToolbarControllerTest, ItemsWhoseWindowIsNotThereAreDisabledAndRegisteredOnesAreCalled)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    windows->toggleContext(channel.get());
    // No functions are registered yet, so the items below are in the toolbar but have nothing to
    // call.
    toolbar->setItemIdentifiers(QRToolbarItems::allowedItemIdentifiers());
    toolbar->validateVisibleItems();
    for (const QString& identifier : {QRToolbarItems::Drawer, QRToolbarItems::ScriptCenter, QRToolbarItems::Preferences,
                                      QRToolbarItems::ChannelAttributes, QRToolbarItems::DuplicateChannel}) {
        EXPECT_FALSE(item(identifier)->isEnabled()) << identifier.toStdString();
        // Triggering a disabled item must have no effect, which includes writing a notice into the
        // channel view.
        item(identifier)->trigger();
    }
    EXPECT_FALSE(windows->channelView()->toPlainText().contains(QStringLiteral("not available")));

    bool drawerOpen = false;
    QRContext* duplicated = nullptr;
    QRToolbarController::Services services;
    // The two functions share one variable, so each trigger sees the state the last one left:
    // closed, then open, then closed again.
    services.drawerIsOpen = [&] { return drawerOpen; };
    services.setDrawerOpen = [&](bool open) { drawerOpen = open; };
    services.duplicateChannel = [&](QRContext* context) { duplicated = context; };
    toolbar->setServices(services);
    // Whether an item is enabled is worked out anew here, now that its function exists.
    toolbar->validateVisibleItems();
    EXPECT_TRUE(item(QRToolbarItems::Drawer)->isEnabled());
    EXPECT_TRUE(item(QRToolbarItems::DuplicateChannel)->isEnabled());
    item(QRToolbarItems::Drawer)->trigger();
    EXPECT_TRUE(drawerOpen);
    item(QRToolbarItems::Drawer)->trigger();
    EXPECT_FALSE(drawerOpen);
    item(QRToolbarItems::DuplicateChannel)->trigger();
    // The function is handed the current context, which is the channel chosen at the start.
    EXPECT_EQ(duplicated, channel.get());

    // Print asks where to print, over the main window, through the print module of the built tree.
    qputenv("QUOR_TREE_DIR", QFile::encodeName(QFileInfo(QStringLiteral(QUOR_BINARY)).dir().absoluteFilePath(
                                 QStringLiteral(".."))));
    item(QRToolbarItems::Print)->trigger();
    // The variable is needed only while the item is triggered. Left set, it would reach the tests
    // that run later in this process.
    qunsetenv("QUOR_TREE_DIR");
    QDialog* print = nullptr;
    // The trigger has returned with the dialog still open, so it can be looked for among the
    // window's children. It is recognised by its class name, which spares this test the print
    // headers.
    for (QDialog* dialog : windows->window()->findChildren<QDialog*>()) {
        if (dialog->inherits("QPrintDialog"))
            print = dialog;
    }
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isVisible());
    print->reject();
}

TEST_F(QRToolbarControllerTest, TheToolbarHidesWhileThePreferenceSaysSo)
{
    // A widget counts as visible only when its window is shown too, so this has to precede the
    // checks.
    windows->showWindow();
    EXPECT_TRUE(toolbar->toolbar()->isVisible());
    QuorPreferences::sharedPreferences()->setHideToolbar(true);
    // The test posts the change itself after setting the value, and the toolbar follows on that
    // notification.
    NotificationCenter::defaultCenter()->post(QStringLiteral("QuorPreferencesDidChange"), nullptr);
    EXPECT_FALSE(toolbar->toolbar()->isVisible());
    // Setting it back checks the return and also leaves the shared preference off for later tests.
    QuorPreferences::sharedPreferences()->setHideToolbar(false);
    NotificationCenter::defaultCenter()->post(QStringLiteral("QuorPreferencesDidChange"), nullptr);
    EXPECT_TRUE(toolbar->toolbar()->isVisible());
}

TEST_F(QRToolbarControllerTest, TheArrangementIsKeptAndTheDialogEditsIt)
{
    toolbar->setItemIdentifiers({QStringLiteral("Join"), QStringLiteral("Bogus"), QStringLiteral("Connection")});
    EXPECT_EQ(toolbar->itemIdentifiers(), (QStringList{QStringLiteral("Join"), QStringLiteral("Connection")}));
    const QList<QAction*> shown = toolbar->toolbar()->actions();
    // Bogus gets no action at all, not even an empty one. Each action carries its identifier as
    // object name, which is how the order is checked.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->objectName(), QStringLiteral("Join"));
    // The next window shows the same arrangement.
    windows.reset();
    // The old window is gone before the new one is made, so the arrangement can only come from
    // what was stored.
    windows = std::make_unique<QuorWindowController>(&registry, &scripts);
    toolbar = windows->toolbarController();
    EXPECT_EQ(toolbar->itemIdentifiers(), (QStringList{QStringLiteral("Join"), QStringLiteral("Connection")}));

    QRToolbarCustomizeDialog dialog(toolbar->itemIdentifiers());
    // Row 1 is Connection in the list Join, Connection, and moving it by -1 puts it in front.
    dialog.shownList()->setCurrentRow(1);
    dialog.moveSelected(-1);
    EXPECT_EQ(dialog.itemIdentifiers(), (QStringList{QStringLiteral("Connection"), QStringLiteral("Join")}));
    dialog.availableList()->setCurrentRow(0); // "Drawer", the first allowed item not shown
    // The moved Connection is still selected in row 0, and the new item goes right behind the
    // selection, so Drawer lands between the two and not at the end.
    dialog.addSelected();
    EXPECT_EQ(dialog.itemIdentifiers(),
              (QStringList{QStringLiteral("Connection"), QStringLiteral("Drawer"), QStringLiteral("Join")}));
    dialog.shownList()->setCurrentRow(0);
    dialog.removeSelected();
    // The removed item returns to the top of the available list, where it is shown by its label
    // "Connect" and not by its identifier "Connection".
    EXPECT_EQ(dialog.availableList()->item(0)->text(), QStringLiteral("Connect"));
    dialog.useDefaultSet();
    // The default set replaces the whole edited list, whatever was added, moved or removed before.
    EXPECT_EQ(dialog.itemIdentifiers(), QRToolbarItems::defaultItemIdentifiers());
    toolbar->setItemIdentifiers(QRToolbarItems::defaultItemIdentifiers());
}
