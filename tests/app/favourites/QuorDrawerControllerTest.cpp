// The favourites drawer on the offscreen platform over a connection without a transport: its
// commands act on the entry the user picked even after the lists were reloaded in another order,
// an edit keeps what the favourite carries, a channel takes its favourite's engine when it is
// joined and gives its settings back when it goes, and the ignore sheet fills the current
// connection's list.
#include "../../irc/ChannelTestSupport.h"
#include "QRCryptManager.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QuorConnectionController.h"
#include "TestWait.h"
#include "favourites/QRDrawerTable.h"
#include "favourites/QRFavoriteChannels.h"
#include "favourites/QRFavoritesTable.h"
#include "favourites/QuorDrawerController.h"
#include "favourites/QuorNewChannelSheet.h"
#include "favourites/QuorNewIgnoreSheet.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimeZone>
#include <QTreeWidget>
#include <ctime>
#include <QtTest/QTest>
#include <thread>
#include <atomic>

namespace fav = QRFavoriteChannels;

namespace {

// A favourite with only its name and description. Without a second argument the description key is
// still there, holding a null string. Tests that need an encryption engine insert its keys into
// the map afterwards.
QVariantMap drawerFavourite(const QString& name, const QString& description = QString())
{
    return {{fav::ChannelName, name}, {fav::ChannelDescription, description}};
}

// The names in the order the preferences hold them, read anew at each call. shownNames() gives the
// sorted order of the table instead, so a test can tell a change of the store from a change of the
// display.
QStringList storedNames()
{
    QStringList names;
    for (const QVariantMap& entry : QuorPreferences::sharedPreferences()->channels())
        names.append(entry.value(fav::ChannelName).toString());
    return names;
}

// Every test gets a new registry with the connection of ChannelTest as its current one. The
// preferences are one shared object that outlives a test, so the favourites are emptied both
// before and after it.
class QuorDrawerControllerTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // The base class comes first: the lines below already use its connection.
        ChannelTest::SetUp();
        preferences()->setChannels({});
        // With no settings stored the table sorts by name ascending, which is the starting order
        // the tests expect.
        preferences()->setFavoriteChannelsSettings({});
        registry.addContext(connection.get());
        registry.setCurrentConnection(connection.get());
    }
    void TearDown() override
    {
        // The drawer goes before the connection is taken from the registry and the favourites are
        // emptied, so it sees neither change.
        drawer.reset();
        registry.removeContext(connection.get());
        preferences()->setChannels({});
        ChannelTest::TearDown();
    }

    static QuorPreferences* preferences() { return QuorPreferences::sharedPreferences(); }
    // Called by each test after it has stored its favourites, profiles or notify entries, so that
    // the new drawer starts with them. On a second call the new drawer is built before the
    // assignment destroys the old one.
    void makeDrawer() { drawer = std::make_unique<QuorDrawerController>(nullptr, &registry, preferences()); }

    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < drawer->channelsTable()->topLevelItemCount(); ++row)
            names.append(drawer->channelsTable()->topLevelItem(row)->text(1));
        return names;
    }

    // Makes the row with this name the current one, by the text in column 1 rather than by a row
    // number, so that tests need not know the sorted position. The size check also guards first(),
    // which must not be called on an empty list.
    void selectChannel(const QString& name)
    {
        const QList<QTreeWidgetItem*> found = drawer->channelsTable()->findItems(name, Qt::MatchExactly, 1);
        ASSERT_EQ(found.size(), 1);
        drawer->channelsTable()->setCurrentItem(found.first());
    }

    // Any writer changed the preferences and saved them: everyone is told.
    static void preferencesSaved()
    {
        preferences()->setNeedsSave(true);
        preferences()->synchronize();
    }

    // Declared before the drawer, which is given a pointer to it: members are destroyed in reverse
    // order, so the registry outlives the drawer.
    QuorConnectionController registry;
    std::unique_ptr<QuorDrawerController> drawer;
};

} // namespace

// The commands must follow the favourite, not a row or an index. "#zeta" is stored at index 0 but
// shown in row 2. After the reload, row 2 shows "#new" and stored index 2 holds "#alpha", so a
// removal by the remembered number would take one of those two instead.
TEST_F(QuorDrawerControllerTest, RemoveTakesTheHighlightedFavouriteAfterTheListWasReloadedInStoredOrder)
{
    preferences()->setChannels({drawerFavourite("#zeta"), drawerFavourite("#alpha"), drawerFavourite("#mid")});
    makeDrawer();
    ASSERT_EQ(shownNames(), QStringList({"#alpha", "#mid", "#zeta"}));
    selectChannel(QStringLiteral("#zeta"));

    // Another part of the client stores the list in another order and saves the preferences.
    // The highlighted row's old index now holds "#alpha" in the stored order.
    preferences()->setChannels({drawerFavourite("#zeta"), drawerFavourite("#mid"), drawerFavourite("#alpha"), drawerFavourite("#new")});
    preferencesSaved();
    EXPECT_EQ(shownNames(), QStringList({"#alpha", "#mid", "#new", "#zeta"}));
    drawer->removeButtonAction();
    EXPECT_EQ(storedNames(), QStringList({"#mid", "#alpha", "#new"}));
    EXPECT_EQ(shownNames(), QStringList({"#alpha", "#mid", "#new"}));
}

// The sheet is opened for "#secret" at stored index 1 and accepted when that favourite has moved
// to index 2. Writing back by the old index would put the new words on "#b", and writing only what
// the sheet shows would lose the engine entries.
TEST_F(QuorDrawerControllerTest, AnEditReplacesTheFavouriteItWasOpenedForAndKeepsWhatItCarries)
{
    QVariantMap secret = drawerFavourite("#secret", "old");
    secret.insert(QRCryptEngineName, QStringLiteral("MIRCryption"));
    // The favourite carries the key in the form cryptString() gives, not as plain text. When such
    // a favourite is joined, the channel's engine has the plain key again.
    secret.insert(QRCryptEngineEncodingKey, *QRCryptManager::sharedCryptManager().cryptString(QStringLiteral("k1"), true));
    preferences()->setChannels({drawerFavourite("#b"), secret});
    makeDrawer();
    selectChannel(QStringLiteral("#secret"));
    drawer->editButtonAction();
    auto* sheet = drawer->contentView()->findChild<QuorNewChannelSheet*>(QStringLiteral("QuorNewChannelSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Modify the channel #secret"));
    // The favourite's name is already filled in, so an edit can be accepted at once. The sheet for
    // a new channel starts with the button off.
    EXPECT_TRUE(sheet->acceptButton()->isEnabled());

    // While the sheet is open the list changes under it.
    preferences()->setChannels({drawerFavourite("#a"), drawerFavourite("#b"), secret});
    preferencesSaved();
    sheet->descriptionField()->setText(QStringLiteral("new words"));
    sheet->keyField()->setText(QStringLiteral("sesame"));
    sheet->acceptAction();
    // Anything the accept left in the event queue is done before the preferences are read.
    QCoreApplication::processEvents();

    const QList<QVariantMap> stored = preferences()->channels();
    // This has to stop the test when it fails, because the checks below index into the list up to
    // 2.
    ASSERT_EQ(storedNames(), QStringList({"#a", "#b", "#secret"}));
    // "#b" now sits at the index the edited favourite had when the sheet was opened. Its
    // description must still be empty.
    EXPECT_EQ(stored.at(1).value(fav::ChannelDescription).toString(), QString());
    EXPECT_EQ(stored.at(2).value(fav::ChannelDescription).toString(), QStringLiteral("new words"));
    EXPECT_EQ(stored.at(2).value(fav::ChannelKey).toString(), QStringLiteral("sesame"));
    // The test never touched the engine through the sheet, so both engine entries must have come
    // over from the favourite being edited.
    EXPECT_EQ(stored.at(2).value(QRCryptEngineName).toString(), QStringLiteral("MIRCryption"));
    EXPECT_TRUE(stored.at(2).contains(QRCryptEngineEncodingKey));
}

// "#quor" differs from the stored "#Quor" only in case and is refused with an alert. The refusal
// leaves the sheet usable: the same sheet then accepts "#new", which is stored after the existing
// favourite.
TEST_F(QuorDrawerControllerTest, AddingANameThatIsTakenIsRefusedIgnoringCase)
{
    preferences()->setChannels({drawerFavourite("#Quor")});
    makeDrawer();
    drawer->addButtonAction();
    auto* sheet = drawer->contentView()->findChild<QuorNewChannelSheet*>(QStringLiteral("QuorNewChannelSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->acceptButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("#quor"));
    sheet->acceptAction();
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("DuplicateChannelAlert")));
    EXPECT_EQ(storedNames(), QStringList({"#Quor"}));
    sheet->nameField()->setText(QStringLiteral("#new"));
    sheet->acceptAction();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedNames(), QStringList({"#Quor", "#new"}));
}

// Follows one favourite through a join and a leave. The channel is joined as "#Secret" while the
// favourite is "#secret", so the two must be matched without regard to case.
TEST_F(QuorDrawerControllerTest, AJoinedFavouriteTakesItsEngineAndGivesItsSettingsBackWhenItGoes)
{
    QVariantMap secret = drawerFavourite("#secret");
    secret.insert(QRCryptEngineName, QStringLiteral("MIRCryption"));
    secret.insert(QRCryptEngineEncodingKey, *QRCryptManager::sharedCryptManager().cryptString(QStringLiteral("k1"), true));
    preferences()->setChannels({secret, drawerFavourite("#later")});
    makeDrawer();
    EXPECT_EQ(drawer->favoritesTable()->subtitle(0), QStringLiteral("2 channels, no joined channels"));

    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#Secret"));
    ASSERT_TRUE(channel->cryptEngine());
    EXPECT_EQ(channel->cryptEngine()->encodingKey(), QStringLiteral("k1"));
    EXPECT_EQ(drawer->favoritesTable()->subtitle(0), QStringLiteral("2 channels, 1 joined"));
    // The row keeps the favourite's own spelling, not the one the channel was joined with.
    const QList<QTreeWidgetItem*> row = drawer->channelsTable()->findItems(QStringLiteral("#secret"), Qt::MatchExactly, 1);
    ASSERT_EQ(row.size(), 1);
    EXPECT_FALSE(row.first()->icon(0).isNull());

    // The user drops the engine, then leaves.
    channel->setCryptEngine(nullptr);
    connection->removeChannel(channel.get());
    const QList<QVariantMap> stored = preferences()->channels();
    // The favourite that got its settings back is now last, although it was stored first. That is
    // why the checks below look at stored.last().
    ASSERT_EQ(storedNames(), QStringList({"#later", "#secret"}));
    // The channel had no engine when it went, so the old engine entries must be gone from the
    // favourite, not left as they were.
    EXPECT_FALSE(stored.last().contains(QRCryptEngineName));
    EXPECT_FALSE(stored.last().contains(QRCryptEngineEncodingKey));
}

// The connection thread joins: the engine is on the channel by the time the join returns there,
// before the next line from the server can be read.
TEST_F(QuorDrawerControllerTest, AChannelJoinedOnAConnectionThreadHasItsEngineBeforeItsFirstLine)
{
    QVariantMap secret = drawerFavourite("#secret");
    secret.insert(QRCryptEngineName, QStringLiteral("MIRCryption"));
    secret.insert(QRCryptEngineEncodingKey, *QRCryptManager::sharedCryptManager().cryptString(QStringLiteral("k1"), true));
    preferences()->setChannels({secret});
    makeDrawer();

    // Only this flag is read while the other thread may still be running. hadEngine and channel
    // are plain variables, read here after join(), which makes the thread's writes visible.
    std::atomic<bool> done{false};
    bool hadEngine = false;
    IRCChannelPtr channel;
    std::thread joining([&] {
        channel = connection->addChannel(QStringLiteral("#secret"));
        // Checked on the joining thread right after addChannel() returns. A check on the main
        // thread would come later and could miss an engine that was set too late.
        hadEngine = channel && channel->cryptEngine() != nullptr;
        done.store(true);
    });
    const bool ended = waitUntil([&] { return done.load(); });
    // Joined before the result of the wait is asserted: a failing ASSERT returns from the test,
    // and destroying a std::thread that is still joinable ends the program.
    joining.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(hadEngine);
    // The count may appear a little after the join, so it is waited for. The engine may not, so it
    // was checked without waiting.
    EXPECT_TRUE(waitUntil([&] { return drawer->favoritesTable()->subtitle(0) == QStringLiteral("1 channel, 1 joined"); }));
    connection->removeChannel(channel.get());
}

TEST_F(QuorDrawerControllerTest, AHeaderClickStoresTheOrderAndSortsTheTable)
{
    preferences()->setChannels({drawerFavourite("#b"), drawerFavourite("#c"), drawerFavourite("#a")});
    makeDrawer();
    ASSERT_EQ(shownNames(), QStringList({"#a", "#b", "#c"}));
    // Emits the header's own signal instead of sending a mouse event, so no position in the header
    // has to be worked out. The table is already sorted by column 1, so this click reverses the
    // direction.
    Q_EMIT drawer->channelsTable()->header()->sectionClicked(1);
    EXPECT_EQ(shownNames(), QStringList({"#c", "#b", "#a"}));
    EXPECT_FALSE(preferences()->favoriteChannelsSettings().value(QStringLiteral("AscendingOrder")).toBool());
    EXPECT_EQ(drawer->channelsTable()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Status keeps the direction (descending): the joined one goes last, the others by name ascending.
    connection->addChannel(QStringLiteral("#b"));
    Q_EMIT drawer->channelsTable()->header()->sectionClicked(0);
    EXPECT_EQ(shownNames(), QStringList({"#a", "#c", "#b"}));
}

TEST_F(QuorDrawerControllerTest, TheIgnoreSheetAddsToTheCurrentConnectionsList)
{
    makeDrawer();
    // The tab decides what the add and remove buttons act on: the same addButtonAction() opens the
    // channel sheet in the tests above and the ignore sheet here.
    drawer->showTab(QuorDrawerController::IgnoresTab);
    EXPECT_EQ(drawer->favoritesTable()->subtitle(QuorDrawerController::IgnoresTab), QStringLiteral("No ignores"));
    drawer->addButtonAction();
    auto* sheet = drawer->contentView()->findChild<QuorNewIgnoreSheet*>(QStringLiteral("QuorNewIgnoreSheet"));
    ASSERT_TRUE(sheet);
    // The field is empty with a hint, and OK waits for a nick.
    EXPECT_EQ(sheet->nickField()->text(), QString());
    EXPECT_EQ(sheet->nickField()->placeholderText(), QStringLiteral("<ignored user>"));
    EXPECT_FALSE(sheet->acceptButton()->isEnabled());
    EXPECT_TRUE(sheet->typeSwitch(1)->isChecked()); // public, as a new entry starts
    // Text with a blank inside names no one: OK stays off and a note says why.
    QTest::keyClicks(sheet->nickField(), QStringLiteral("two words"));
    EXPECT_FALSE(sheet->acceptButton()->isEnabled());
    // The drawer is never shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() tells whether the note would be seen if the sheet were.
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("nickNote"))->isVisibleTo(sheet));
    sheet->nickField()->clear();
    // Blanks around the nick are allowed, unlike one inside it, and do not reach the stored mask.
    QTest::keyClicks(sheet->nickField(), QStringLiteral(" spammer "));
    EXPECT_TRUE(sheet->acceptButton()->isEnabled());
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("nickNote"))->isVisibleTo(sheet));
    sheet->typeSwitch(0)->setChecked(true);
    // The other list keeps its own switches.
    sheet->listPopUp()->setCurrentIndex(1);
    // Called directly because the index was set by code: QComboBox emits activated() only when a
    // user makes the choice.
    sheet->ignoreAction();
    // Switch 0 was turned on for the first list. It reads off here because the switches now show
    // the second list.
    EXPECT_FALSE(sheet->typeSwitch(0)->isChecked());
    sheet->typeSwitch(5)->setChecked(true);
    sheet->acceptAction();
    QCoreApplication::processEvents();

    const QList<QRIgnore> entries = connection->ignoreManager()->ignores();
    // Both lists of the sheet end up in a single entry, one as its types and the other as its
    // exceptions.
    ASSERT_EQ(entries.size(), 1);
    // Stored as the mask that matches the nick's lines from any address.
    EXPECT_EQ(entries.first().nick(), QStringLiteral("spammer!*@*"));
    // Switch n stands for bit n. The first list has switch 1, on from the start, and switch 0,
    // turned on above: 1 + 2 = 0x3. The second has switch 5 alone: 1 << 5 = 0x20. In the table the
    // second list's types stand in brackets.
    EXPECT_EQ(entries.first().types(), 0x3);
    EXPECT_EQ(entries.first().dontTypes(), 0x20);
    ASSERT_EQ(drawer->ignoresTable()->topLevelItemCount(), 1);
    EXPECT_EQ(drawer->ignoresTable()->topLevelItem(0)->text(1), QStringLiteral("MSGS,PUBLIC,[NOTICES]"));
    EXPECT_EQ(drawer->favoritesTable()->subtitle(QuorDrawerController::IgnoresTab), QStringLiteral("1 ignore"));

    // Removing acts on the selected entry through the manager.
    drawer->ignoresTable()->setCurrentItem(drawer->ignoresTable()->topLevelItem(0));
    drawer->removeButtonAction();
    QCoreApplication::processEvents();
    EXPECT_EQ(connection->ignoreManager()->numberOfIgnores(), 0);
}

// Profiles are stored as zulu, alpha, mike and shown by name, so zulu (ID 41) is in row 2. With
// bravo added, the sorted row 2 would be mike, so a removal by row would take the wrong profile.
// The ID still finds zulu.
TEST_F(QuorDrawerControllerTest, RemovingAProfileTakesTheOneSelectedByItsIDWhateverTheOrder)
{
    auto profile = [](qlonglong id, const QString& name) {
        return QVariantMap{{QStringLiteral("ConnectionID"), id},
                           {QStringLiteral("ConnectionName"), name},
                           {QStringLiteral("NickName"), QStringLiteral("n") + name},
                           {QStringLiteral("IRCServerName"), QStringLiteral("irc.example")}};
    };
    preferences()->setConnections({profile(41, "zulu"), profile(42, "alpha"), profile(43, "mike")});
    makeDrawer();
    QTreeWidget* table = drawer->connectionsTable();
    ASSERT_EQ(table->topLevelItemCount(), 3);
    EXPECT_EQ(table->topLevelItem(0)->text(2), QStringLiteral("alpha"));
    table->setCurrentItem(table->topLevelItem(2)); // zulu
    ASSERT_EQ(drawer->selectedProfileID(), 41);

    preferences()->setConnections({profile(41, "zulu"), profile(44, "bravo"), profile(42, "alpha"), profile(43, "mike")});
    // Makes the connections tab the current one, so that the remove command below acts on profiles
    // rather than on favourite channels.
    drawer->showTab(QuorDrawerController::ConnectionsTab);
    drawer->removeButtonAction();
    QStringList left;
    for (const QVariantMap& p : preferences()->connections())
        left.append(p.value(QStringLiteral("ConnectionName")).toString());
    // The stored order of the remaining profiles is kept; only the table is sorted.
    EXPECT_EQ(left, QStringList({"bravo", "alpha", "mike"}));
    EXPECT_EQ(table->topLevelItemCount(), 3);
    // TearDown() empties the favourites but not the profiles, so the test does it itself.
    preferences()->setConnections({});
}

// The network a notify user is on is the connection's profile by its name; a connection without
// a named profile (a quick connection) by its server.
TEST_F(QuorDrawerControllerTest, ANotifyUsersNetworkIsItsProfilesNameOrElseItsServer)
{
    // The notify list is shared by the whole process, so each test that adds "pal" removes it
    // again at its end.
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"));
    ASSERT_TRUE(entry);
    entry->setOnStatusTo(true, connection.get());
    // Both cases use the same connection. The first list holds one profile with its ID, 9, so the
    // profile's name is shown. The second list is empty, which leaves the server's name.
    const std::pair<QList<QVariantMap>, QString> cases[] = {
        {{{{QStringLiteral("ConnectionID"), 9}, {QStringLiteral("ConnectionName"), QStringLiteral("home net")},
           {QStringLiteral("IRCServerName"), QStringLiteral("srv")}}},
         QStringLiteral("home net")},
        {{}, QStringLiteral("srv")},
    };
    for (const auto& [profiles, shown] : cases) {
        SCOPED_TRACE(shown.toStdString());
        preferences()->setConnections(profiles);
        // A new drawer for each case, made after the profiles are stored, so nothing shown for the
        // previous case can be left over.
        makeDrawer();
        drawer->showTab(QuorDrawerController::NotifiesTab);
        const QList<QTreeWidgetItem*> rows = drawer->notifyTable()->findItems(QStringLiteral("pal"), Qt::MatchExactly, 1);
        ASSERT_EQ(rows.size(), 1);
        // The entry is a top-level row, and each connection its user is on gets a child row under
        // it. One connection was marked, so there is one child.
        ASSERT_EQ(rows.first()->childCount(), 1);
        EXPECT_EQ(rows.first()->child(0)->text(1), shown);
    }
    preferences()->setConnections({});
    list->removeNotify(entry);
}

TEST_F(QuorDrawerControllerTest, ANotifyUserOnLineShowsUnderItsEntryAndOnlyThatRowTakesTheUserCommands)
{
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"));
    ASSERT_TRUE(entry);
    entry->setOnStatusTo(true, connection.get());
    makeDrawer();
    drawer->showTab(QuorDrawerController::NotifiesTab);
    // Holds only because the other tests take their entries out of the shared list again.
    ASSERT_EQ(list->notifies().size(), 1);
    EXPECT_EQ(drawer->favoritesTable()->subtitle(QuorDrawerController::NotifiesTab),
              QStringLiteral("1 notify, 1 user is on"));
    const QList<QTreeWidgetItem*> rows = drawer->notifyTable()->findItems(QStringLiteral("pal"), Qt::MatchExactly, 1);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows.first()->childCount(), 1);
    QTreeWidgetItem* online = rows.first()->child(0);
    // No profile is stored in this test, so the network is shown by its server.
    EXPECT_EQ(online->text(1), QStringLiteral("srv"));
    EXPECT_FALSE(online->icon(0).isNull());

    // The entry's own row: edited and removed, but no user commands.
    drawer->notifyTable()->setCurrentItem(rows.first());
    // Called after each change of the current row, so that the items' enabled state is worked out
    // for that row before it is read.
    drawer->validateMenus();
    EXPECT_TRUE(drawer->removeButton()->isEnabled());
    for (QAction* item : drawer->notifyMenu()->actions())
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();

    // Its on-line row: the user commands, for that connection's profile; not removed from there.
    drawer->notifyTable()->setCurrentItem(online);
    drawer->validateMenus();
    EXPECT_FALSE(drawer->removeButton()->isEnabled());
    for (QAction* item : drawer->notifyMenu()->actions())
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    qlonglong profileID = 0;
    // The child row still gives the entry it belongs to, and through the argument also the profile
    // ID of the connection the row stands for.
    EXPECT_EQ(drawer->selectedNotify(&profileID), entry);
    EXPECT_EQ(profileID, 9);
    // Calls the command itself, since a disabled button alone would not show that the command
    // leaves the entry in place when an on-line row is current.
    drawer->removeButtonAction();
    EXPECT_TRUE(list->notifyWithNick(QStringLiteral("pal")));
    list->removeNotify(entry);
}

// The time a notify user was last seen is kept in UTC and shown in the user's own time, as /notify
// lists it: 03:04:05 UTC is 08:34:05 in India (UTC+5:30, no summer time).
TEST_F(QuorDrawerControllerTest, ANotifyUsersLastTimeIsShownInLocalTime)
{
    // Switches the process to Indian time for this test and puts the old setting back when it goes
    // out of scope, also when an ASSERT leaves the test early.
    struct Zone {
        // Member initializers run before the constructor's body, so the old value is saved before
        // TZ is overwritten.
        QByteArray was = qgetenv("TZ");
        // An unset variable and an empty one both read as an empty value, so whether it was set is
        // kept separately.
        bool set = qEnvironmentVariableIsSet("TZ");
        Zone() { qputenv("TZ", "Asia/Kolkata"), tzset(); }
        // The comma binds weaker than the conditional, so tzset() runs in either case and the C
        // library takes up the restored zone.
        ~Zone() { set ? qputenv("TZ", was) : qunsetenv("TZ"), tzset(); }
    } zone;
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"));
    ASSERT_TRUE(entry);
    // Marked as on so that the entry has a child row, whose column 2 holds the time.
    entry->setOnStatusTo(true, connection.get());
    entry->setLastConnection(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), connection.get());
    makeDrawer();
    drawer->showTab(QuorDrawerController::NotifiesTab);
    const QList<QTreeWidgetItem*> rows = drawer->notifyTable()->findItems(QStringLiteral("pal"), Qt::MatchExactly, 1);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows.first()->childCount(), 1);
    // 03:04:05 plus 5:30 is 08:34:05, still on the same day, Friday 2 January 2026.
    EXPECT_EQ(rows.first()->child(0)->text(2), QStringLiteral("08:34:05 Fri 02 Jan"));
    list->removeNotify(entry);
}
