// The main window's menu bar on the offscreen platform: items are enabled, disabled and retitled
// by the current context as soon as it changes (a shortcut never reaches an item that does not
// apply); the channels list is shown and hidden, also from its drawer; an item whose window is
// not built says so; the recent-connections "Clear Menu" follows the file and a profile's name
// keeps its "&"; the "Commands" submenu is the user's "Commands Menu" popup, whose items run with
// the selected nicks, the channel and the server; no two items share a shortcut or a mnemonic;
// a double-clicked user gets a query.
#include "QRChannelsListController.h"
#include "../../irc/ChannelTestSupport.h"
#include "IRCQuery.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRRecentConnections.h"
#include "Paths.h"
#include "QRRegistration.h"
#include "QRScriptHost.h"
#include "QRWindowOpeners.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"
#include "TestWait.h"
#include "input/QuorTextView.h"
#include "channelbar/HideChannelsChecks.h"
#include "menus/QRMainMenu.h"
#include "menus/QRMainWindowActions.h"
#include "menus/QRMenu.h"
#include "outline/QRChannelTable.h"
#include "outline/QRUsersTable.h"
#include "outline/QRUsersTableModel.h"
#include "views/QRChannelView.h"

#include <QAction>
#include <QMessageBox>
#include <QtTest/QTest>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>

namespace {

struct Run {
    QString code;
    QRContext* context = nullptr;
    QStringList params;
};

class RecordingHost : public QRScriptHost {
public:
    QList<Run> runs;
    void parseUserCommand(const QString&, QRContext*) override {}
    bool parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params) override
    {
        runs.append({text, context, params});
        return true;
    }
    bool runScriptFile(const QString&, QRContext*) override { return true; }
    bool checkIfTriggeringEventForType(const QString&) const override { return false; }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    void displayLine(const QString&, QRContext*) override {}
};

class QRMainMenuTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        QRPopupsManager::load();
        registry.addContext(connection.get());
        registerWindows();
        windows = std::make_unique<QuorWindowController>(&registry, &scripts);
        actions = std::make_unique<QRMainWindowActions>(windows.get(), &registry);
        popups = std::make_unique<QRPopupMenuPresenter>(&scripts);
        menu = std::make_unique<QRMainMenu>(windows.get(), &registry, actions.get(), popups.get());
        // The work of an item the delegate registers in the program (an item without its work is
        // disabled).
        menu->setHandler(QStringLiteral("duplicateChannel"), [] {});
        windows->showWindow();
    }
    void TearDown() override
    {
        menu.reset();
        popups.reset();
        actions.reset();
        windows.reset();
        registered.reset();
        registrations.clear();
        registry.removeContext(connection.get());
        QRRecentConnections().removeAll();
        QRPopupsManager::load();
        ChannelTest::TearDown();
    }
    QAction* item(const char* name) const { return menu->action(QString::fromLatin1(name)); }

    // The windows beside the main one that the dialogs register in the program, run as the program
    // runs its registrations: the raw log opens (nothing here); the DCC activity window and the
    // Address Book are not built here, so their items are there without their work; the Script
    // Center has no title.
    void registerWindows()
    {
        const struct {
            const char* name;
            const char* title;
            int place;
            bool opens;
        } windowsBeside[] = {
            {"rawLogWindow", "&Raw Log", QRWindowOpeners::RawLogPlace, true},
            {"toggleDCCStatusMonitor", "&DCC Activity", QRWindowOpeners::DCCActivityPlace, false},
            {"addressBookManager", "&Address Book", QRWindowOpeners::AddressBookPlace, false},
            {"scriptCenter", "", 0, true},
        };
        std::vector<const QRRegistration*> wanted;
        for (const auto& window : windowsBeside) {
            registrations.push_back(std::make_unique<QRRegistration>([window](const QRRegistration::Context&) {
                return QRWindowOpeners::add(QString::fromLatin1(window.name), QString::fromLatin1(window.title), window.place,
                                            window.opens ? std::function<void()>([] {}) : std::function<void()>());
            }));
            wanted.push_back(registrations.back().get());
        }
        registered = std::make_unique<QRRegistrations>(QRRegistration::Context{}, wanted);
    }

    std::vector<std::unique_ptr<QRRegistration>> registrations;
    std::unique_ptr<QRRegistrations> registered;

    QuorConnectionController registry;
    RecordingHost scripts;
    std::unique_ptr<QuorWindowController> windows;
    std::unique_ptr<QRMainWindowActions> actions;
    std::unique_ptr<QRPopupMenuPresenter> popups;
    std::unique_ptr<QRMainMenu> menu;
};

} // namespace

TEST_F(QRMainMenuTest, ItemsFollowTheCurrentContextAsItChanges)
{
    // An "&" of a channel's name is shown, not taken as a mnemonic.
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#r&d"));
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
    registry.addContext(channel.get());
    registry.addContext(query.get());
    const struct {
        const char* what;
        QRContext* context;
        bool close;
        const char* closeTitle;
        bool closeConnection;
        bool duplicate;
        const char* duplicateTitle;
        bool attributes;
    } cases[] = {
        {"nothing shown", nullptr, false, "&Close", false, false, "Duplicate", false},
        {"a connection", connection.get(), false, "&Close", true, false, "Duplicate", false},
        {"a channel", channel.get(), true, "Close #r&&d", true, true, "Duplicate #r&&d", true},
        {"a query", query.get(), true, "Close bob", true, true, "Duplicate bob", false},
    };
    for (const auto& c : cases) {
        // No explicit validation: showing the context revalidates the menus.
        windows->toggleContext(c.context);
        EXPECT_EQ(item("closeCurrentChannel")->isEnabled(), c.close) << c.what;
        EXPECT_EQ(item("closeCurrentChannel")->text(), QString::fromUtf8(c.closeTitle)) << c.what;
        EXPECT_EQ(item("closeCurrentConnection")->isEnabled(), c.closeConnection) << c.what;
        EXPECT_EQ(item("duplicateChannel")->isEnabled(), c.duplicate) << c.what;
        EXPECT_EQ(item("duplicateChannel")->text(), QString::fromUtf8(c.duplicateTitle)) << c.what;
        EXPECT_EQ(item("showChannelAttributes")->isEnabled(), c.attributes) << c.what;
        EXPECT_TRUE(item("rawLogWindow")->isEnabled()) << c.what;
    }
    registry.removeContext(query.get());
    registry.removeContext(channel.get());
}

TEST_F(QRMainMenuTest, TheChannelsListIsHiddenAndShownInTheWindowAndInItsDrawer)
{
    windows->showWindow();
    const int height = outlineHeight(windows.get());
    ASSERT_GT(height, 1);
    QAction* toggle = item("showHideChannels");
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Channels"));
    toggle->trigger();
    // Only the outline goes: the topic bar with its discs and lag meter stays.
    expectChannelsHidden(windows.get());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Channels"));
    toggle->trigger();
    EXPECT_EQ(outlineHeight(windows.get()), height);
    expectTopicBarShown(windows.get());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Channels"));

    windows->moveChannelTable();
    ASSERT_EQ(windows->channelDrawer()->widget(), windows->channelTable());
    menu->validateAll();
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Channels"));
    toggle->trigger();
    EXPECT_TRUE(windows->channelDrawer()->isHidden());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Channels"));
    toggle->trigger();
    EXPECT_FALSE(windows->channelDrawer()->isHidden());
}

TEST_F(QRMainMenuTest, ItemsOfWindowsBuiltElsewhereAreEnabledOnceTheirWorkIsRegistered)
{
    // The channel list window is built: the item shows it.
    item("channelsListWindow")->trigger();
    ASSERT_NE(QRChannelsListController::shared(), nullptr);
    EXPECT_TRUE(QRChannelsListController::shared()->isVisible());
    QRChannelsListController::shared()->close();
    // Nobody registered the Address Book here: its item is disabled and does nothing, not even a line.
    menu->validateAll();
    EXPECT_FALSE(item("addressBookManager")->isEnabled());
    item("addressBookManager")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(windows->channelView()->toPlainText().contains(QStringLiteral("Address Book")));
    int opened = 0;
    menu->setHandler(QStringLiteral("addressBookManager"), [&] { ++opened; });
    menu->validateAll();
    EXPECT_TRUE(item("addressBookManager")->isEnabled());
    item("addressBookManager")->trigger();
    EXPECT_EQ(opened, 1);

    bool open = false;
    int toggled = 0;
    menu->setFavoritesOpen([&] { return open; });
    menu->setHandler(QStringLiteral("toggleDrawer"), [&] {
        ++toggled;
        open = !open;
    });
    menu->validateAll();
    EXPECT_EQ(item("toggleDrawer")->text(), QStringLiteral("Show Favorites"));
    item("toggleDrawer")->trigger();
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(item("toggleDrawer")->text(), QStringLiteral("Hide Favorites"));
}

TEST_F(QRMainMenuTest, TheWindowMenuListsTheRegisteredWindowsByTheirPlacesAfterItsSeparator)
{
    // The channel list registered after the other windows (with the actions), yet comes first;
    // the Script Center, registered without a title, has no item.
    QMenu* window = nullptr;
    for (QObject* object : item("rawLogWindow")->associatedObjects())
        if (auto* menuOf = qobject_cast<QMenu*>(object))
            window = menuOf;
    ASSERT_NE(window, nullptr);
    QStringList afterSeparator;
    bool separated = false;
    for (QAction* action : window->actions()) {
        if (action->isSeparator())
            separated = true;
        else if (separated)
            afterSeparator.append(action->text());
    }
    EXPECT_EQ(afterSeparator, (QStringList{QStringLiteral("Channel &List"), QStringLiteral("&Raw Log"),
                                           QStringLiteral("&DCC Activity"), QStringLiteral("&Address Book")}));
}

TEST_F(QRMainMenuTest, ClearMenuOfTheRecentConnectionsIsEnabledOnlyWithEntries)
{
    ASSERT_TRUE(Paths::ensureDir(Paths::appSupportDir()));
    QMenu* recent = windows->recentConnectionsMenu();
    const auto clearItem = [&] { return recent->findChild<QAction*>(QStringLiteral("removeAllRecentConnections")); };
    Q_EMIT recent->aboutToShow();
    ASSERT_NE(clearItem(), nullptr);
    EXPECT_FALSE(clearItem()->isEnabled());

    // An entry is listed under its profile's name, an "&" of it shown as it is.
    const QList<QVariantMap> profiles = QuorPreferences::sharedPreferences()->connections();
    QuorPreferences::sharedPreferences()->setConnections(
        {{{QStringLiteral("ConnectionID"), 7}, {QStringLiteral("ConnectionName"), QStringLiteral("R&D net")}}});
    ASSERT_TRUE(QRRecentConnections().addRecentConnection(7));
    windows->setRecentConnections();
    Q_EMIT recent->aboutToShow();
    EXPECT_TRUE(clearItem()->isEnabled());
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions().first()->text(), QStringLiteral("R&&D net"));
    QuorPreferences::sharedPreferences()->setConnections(profiles);
    clearItem()->trigger();
    EXPECT_TRUE(QRRecentConnections().profileIDs().isEmpty());
    Q_EMIT recent->aboutToShow();
    EXPECT_FALSE(clearItem()->isEnabled());
}

TEST_F(QRMainMenuTest, TheCommandsSubmenuIsTheCommandsPopupRunWithTheSelection)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#menus"));
    channel->addUser(QStringLiteral("ana"));
    channel->addUser(QStringLiteral("bob"));
    registry.addContext(channel.get());
    windows->toggleContext(channel.get());
    EXPECT_FALSE(item("commandsAction")->isEnabled());

    QVariantMap hello{{QRPopupsManager::ItemTitleKey, QStringLiteral("Hello")},
                      {QRPopupsManager::ItemCodeKey, QStringLiteral("msg $0 hello")}};
    QVariantMap never{{QRPopupsManager::ItemTitleKey, QStringLiteral("Never")},
                      {QRPopupsManager::ItemCodeKey, QStringLiteral("echo no")},
                      {QRPopupsManager::ItemValidationKey, QStringLiteral("return 0")}};
    QRPopupsManager::defineMenu(QRMainMenu::CommandsMenuName, {hello, never});
    windows->toggleContext(channel.get());
    ASSERT_TRUE(item("commandsAction")->isEnabled());
    QRMenu* commands = menu->commandsMenu();
    EXPECT_EQ(commands->title(), QStringLiteral("C&ommands"));
    ASSERT_EQ(commands->actions().size(), 2);
    Q_EMIT commands->aboutToShow();
    EXPECT_TRUE(commands->actions().at(0)->isEnabled());
    EXPECT_FALSE(commands->actions().at(1)->isEnabled());

    // The selection of the moment the item is chosen.
    windows->usersTable()->selectAll();
    commands->actions().at(0)->trigger();
    ASSERT_EQ(scripts.runs.size(), 1);
    EXPECT_EQ(scripts.runs[0].code, QStringLiteral("msg $0 hello"));
    EXPECT_EQ(scripts.runs[0].context, channel.get());
    EXPECT_EQ(scripts.runs[0].params, (QStringList{QStringLiteral("ana,bob"), QStringLiteral("#menus"), QStringLiteral("srv")}));

    // Removing the popup takes the submenu away.
    QRPopupsManager::defineMenu(QRMainMenu::CommandsMenuName, {});
    windows->toggleContext(connection.get());
    EXPECT_FALSE(item("commandsAction")->isEnabled());
    EXPECT_TRUE(commands->actions().isEmpty());
    registry.removeContext(channel.get());
}

TEST_F(QRMainMenuTest, NoTwoItemsShareAShortcutOrAMnemonicOfTheirMenu)
{
    // Qt gives a shortcut held by two items to neither, and a mnemonic held by two items of one
    // menu only cycles between them.
    QSet<QKeySequence> seen;
    int withShortcut = 0;
    const auto mnemonic = [](const QString& title) {
        const qsizetype at = title.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        return at < 0 ? QChar() : title.at(at + 1).toLower();
    };
    const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        QSet<QChar> letters;
        for (QAction* action : menu->actions()) {
            const QChar letter = mnemonic(action->text());
            if (!letter.isNull()) {
                EXPECT_FALSE(letters.contains(letter)) << action->text().toStdString();
                letters.insert(letter);
            }
            if (action->menu()) {
                walk(action->menu());
                continue;
            }
            if (action->shortcut().isEmpty())
                continue;
            ++withShortcut;
            EXPECT_FALSE(seen.contains(action->shortcut())) << action->text().toStdString();
            seen.insert(action->shortcut());
        }
    };
    QMenu top;
    top.addActions(windows->window()->menuBar()->actions());
    walk(&top);
    EXPECT_GT(withShortcut, 5);
}

TEST_F(QRMainMenuTest, ADoubleClickedUserGetsAQueryButNotTheUserThemself)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#menus"));
    channel->addUser(QStringLiteral("bob"));
    channel->addUser(QStringLiteral("me"));
    registry.addContext(channel.get());
    windows->toggleContext(channel.get());
    QRUsersTable* users = windows->usersTable();
    ASSERT_EQ(users->model()->rowCount(), 2);
    const auto doubleClick = [&](const QString& nick) {
        for (int row = 0; row < users->model()->rowCount(); ++row) {
            const QModelIndex index = users->model()->index(row, QRUsersTableModel::UsersColumn);
            if (index.data(QRUsersTableModel::NickRole).toString() != nick)
                continue;
            // The press of the first click, then the double click.
            QTest::mouseClick(users->viewport(), Qt::LeftButton, {}, users->visualRect(index).center());
            QTest::mouseDClick(users->viewport(), Qt::LeftButton, {}, users->visualRect(index).center());
        }
    };

    doubleClick(QStringLiteral("me"));
    auto* warning = qobject_cast<QMessageBox*>(actions->openQuestion());
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), QStringLiteral("You may not send a message or open query to yourself!"));
    EXPECT_FALSE(connection->queryWithName(QStringLiteral("me")));
    warning->close();

    doubleClick(QStringLiteral("bob"));
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("bob"));
    ASSERT_TRUE(query);
    EXPECT_EQ(windows->currentContext(), query.get());
    // What is typed next goes to the query's input line, not to the list.
    EXPECT_EQ(windows->window()->focusWidget(), windows->lineView());
    registry.removeContext(query.get());
    registry.removeContext(channel.get());
}
