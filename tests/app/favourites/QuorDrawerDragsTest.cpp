// The drawer's drags on the offscreen platform over a connection without a transport: members
// dragged from a users table (the model's own drag data) and text dropped on the ignores and
// notify lists go through the lists' drop handlers; rows dragged out of those lists carry what
// other programs read, and a drag that ended outside removes the entry it started with even when
// the list was reloaded in another order meanwhile.
#include "../../irc/ChannelTestSupport.h"
#include "PropertyList.h"
#include "QStringPrinting.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QuorConnectionController.h"
#include "favourites/QRDrawerTable.h"
#include "favourites/QRFavoritesTable.h"
#include "favourites/QuorDrawerController.h"
#include "input/QuorTextView.h"
#include "outline/QRUsersTableModel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStackedWidget>

namespace {

// Drives the drawer's drop and drag-out handlers with hand-made events and mime data, then
// compares the ignore manager or the notify list with what the tables show. Data goes in through
// dropOn(), which needs show() first because its points depend on a laid-out viewport. Drags out
// are played by calling the drawer's drag-data and dragged-out methods directly. The notify list
// is shared beyond one test, so the nicks added to it begin with "drag", the prefix TearDown()
// removes them by.
class QuorDrawerDragsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The preferences are a shared object, so these settings are emptied before the drawer is
        // built on them, not after.
        preferences()->setIgnoresTableSettings({});
        registry.addContext(connection.get());
        registry.setCurrentConnection(connection.get());
        drawer = std::make_unique<QuorDrawerController>(nullptr, &registry, preferences());
    }
    void TearDown() override
    {
        // topLevelWidgets() returns a list of its own, so deleting a window does not disturb the
        // walk. A poof left over would be counted by poofsShown() in the next test.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("QRPoofAnimator"))
                delete window;
        }
        // The drawer goes first: it was given a pointer to the registry and shows the entries, so
        // it must not outlive or watch what is taken apart below.
        drawer.reset();
        QRNotifyList* list = QRNotifyList::sharedNotifyList();
        for (const QRNotifyPtr& entry : list->notifies()) {
            // The comparison is case-sensitive: a nick added as "Drag..." would stay in the list
            // for the next test.
            if (entry->nick().startsWith(QLatin1String("drag")))
                list->removeNotify(entry);
        }
        channel.reset();
        registry.removeContext(connection.get());
        ChannelTest::TearDown();
    }

    static QuorPreferences* preferences() { return QuorPreferences::sharedPreferences(); }

    // What dragging these members of a channel out of its users table carries.
    std::unique_ptr<QMimeData> membersDragged(const QStringList& members)
    {
        // One channel serves the whole test, and the loop below takes all its rows. A later call
        // therefore drags the members of earlier calls too: after {"@Other", "troll"}, a call with
        // {"troll"} still carries Other.
        if (!channel)
            channel = connection->addChannel(QStringLiteral("#drag"));
        channel->addUsers(members);
        QRUsersTableModel model;
        model.setChannel(channel.get());
        QModelIndexList rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.append(model.index(row, QRUsersTableModel::UsersColumn));
        // mimeData() hands its result to the caller, and the unique_ptr takes it over. The data
        // does not depend on the model, which ends with this method.
        return std::unique_ptr<QMimeData>(model.mimeData(rows));
    }

    static std::unique_ptr<QMimeData> textDragged(const QString& text)
    {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        return data;
    }

    static std::unique_ptr<QMimeData> nicksArray(const QVariantList& values)
    {
        auto data = std::make_unique<QMimeData>();
        // The result of toXml() is dereferenced as it comes, so values must be of kinds a property
        // list can hold.
        data->setData(QuorTextView::UserTablePboardType, *PropertyList::toXml(values));
        return data;
    }

    // Drags data over table's viewport at point (the list's rows as laid out) and drops it there,
    // as a person's drop reaches the list: entered, moved, dropped. Whether the drop was taken.
    static bool dropOn(QRDrawerTable* table, const QMimeData* data, QPoint at = QPoint(5, -1))
    {
        // A negative y stands for the free part below the rows: in a viewport 300 high the drop
        // lands at y 298. This holds only while the rows do not reach that far down.
        if (at.y() < 0)
            at.setY(table->viewport()->height() - 2);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        // sendEvent() delivers whatever it is given, so the order Qt keeps in a real drag is kept
        // by hand here: a refused enter or move ends the attempt and no drop is sent.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &drop);
        // An accepted drop whose action was changed from copy counts as not taken.
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    }

    QStringList ignoredNicks() const
    {
        QStringList nicks;
        // An entry reads nick:types:dontTypes, so one added with 0x2 and 0 gives "mid:2:0". The
        // order is the manager's, which can differ from the table's.
        for (const QRIgnore& entry : connection->ignoreManager()->ignores())
            nicks.append(QStringLiteral("%1:%2:%3").arg(entry.nick()).arg(entry.types()).arg(entry.dontTypes()));
        return nicks;
    }

    // Only top-level rows are read. The on-line rows below a notify entry are left out, so an
    // index in this list is not the row number a drag carries.
    QStringList shownRows(const QTreeWidget* table, int column) const
    {
        QStringList rows;
        for (int row = 0; row < table->topLevelItemCount(); ++row)
            rows.append(table->topLevelItem(row)->text(column));
        return rows;
    }

    // Lays the drawer out on the tab's list (offscreen) so that points have places.
    void show(int tab)
    {
        drawer->contentView()->resize(320, 480);
        drawer->contentView()->show();
        drawer->showTab(tab);
        // Runs the layout work still waiting in the event queue; without it the viewport's height
        // and the rows' rectangles could be those from before the resize.
        QApplication::processEvents();
    }

    static int poofsShown()
    {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += window->objectName() == QLatin1String("QRPoofAnimator") && window->isVisible();
        return count;
    }

    // Members are destroyed in reverse order, so the registry stands before the drawer that points
    // to it.
    QuorConnectionController registry;
    std::unique_ptr<QuorDrawerController> drawer;
    IRCChannelPtr channel;
};

} // namespace

TEST_F(QuorDrawerDragsTest, MembersOrANickDroppedOnTheIgnoresListIgnoreTheirPublicLines)
{
    show(QuorDrawerController::IgnoresTab);
    struct Case {
        // The cases run in order on one connection, so after is the whole ignore list at that
        // point, not just what the case adds. It is left empty for refused drops, where it is not
        // read.
        const char* what;
        std::function<std::unique_ptr<QMimeData>()> data;
        bool taken;
        QStringList after;
    };
    const Case cases[] = {
        // Each nick as the mask that matches its lines from any address.
        {"two members of a users table", [&] { return membersDragged({"@Other", "troll"}); }, true,
         {"Other!*@*:2:0", "troll!*@*:2:0"}},
        {"the same again: the entries stay single", [&] { return membersDragged({"troll"}); }, true,
         {"Other!*@*:2:0", "troll!*@*:2:0"}},
        {"a text: its first word", [] { return textDragged(QStringLiteral("  pest  says hi")); }, true,
         {"Other!*@*:2:0", "troll!*@*:2:0", "pest!*@*:2:0"}},
        {"a text that is a mask", [] { return textDragged(QStringLiteral("*!*@bad.example")); }, true,
         {"Other!*@*:2:0", "troll!*@*:2:0", "pest!*@*:2:0", "*!*@bad.example:2:0"}},
        {"a user@host", [] { return textDragged(QStringLiteral("lurk@dark.example")); }, true,
         {"Other!*@*:2:0", "troll!*@*:2:0", "pest!*@*:2:0", "*!*@bad.example:2:0", "*!lurk@dark.example:2:0"}},
        {"a blank text", [] { return textDragged(QStringLiteral(" \n ")); }, false, {}},
        {"an empty array", [] { return nicksArray({}); }, false, {}},
        {"an array without texts", [] { return nicksArray({QVariant(qlonglong(7)), QString()}); }, false, {}},
        {"a damaged array", [] {
             auto data = std::make_unique<QMimeData>();
             data->setData(QuorTextView::UserTablePboardType, "<plist><array><string>x");
             // The text alone would be a nick that can be dropped. The refusal shows that a
             // damaged array does not fall back on it.
             data->setText(QStringLiteral("x"));
             return data;
         }, false, {}},
        {"another type", [] {
             // This is the type the notify list's own rows are dragged with, holding a row number
             // and no nick.
             auto data = std::make_unique<QMimeData>();
             data->setData(QuorDrawerController::NotifyTablePboardType, *PropertyList::toXml(QVariantList{"0"}));
             return data;
         }, false, {}},
    };
    QStringList expected;
    for (const Case& c : cases) {
        const std::unique_ptr<QMimeData> data = c.data();
        EXPECT_EQ(dropOn(drawer->ignoresTable(), data.get()), c.taken) << c.what;
        // A refused case keeps the expectation of the last one taken, so the five refusals at the
        // end are each checked against the same five entries.
        if (c.taken)
            expected = c.after;
        EXPECT_EQ(ignoredNicks(), expected) << c.what;
    }
    // The list and the selector show the drops at once.
    QStringList shown = shownRows(drawer->ignoresTable(), 0);
    // Sorted here so that the check is on which rows are shown, whatever order the table puts them
    // in.
    shown.sort(Qt::CaseInsensitive);
    EXPECT_EQ(shown, QStringList({"*!*@bad.example", "*!lurk@dark.example", "Other!*@*", "pest!*@*", "troll!*@*"}));
    EXPECT_EQ(drawer->favoritesTable()->subtitle(QuorDrawerController::IgnoresTab), QStringLiteral("5 ignores"));
}

TEST_F(QuorDrawerDragsTest, WithoutAConnectionOrOnTheChannelsListADropIsRefused)
{
    show(QuorDrawerController::ChannelsTab);
    const std::unique_ptr<QMimeData> members = membersDragged({"troll"});
    EXPECT_FALSE(dropOn(drawer->channelsTable(), members.get()));
    // membersDragged() did add #drag to the connection, but the list under test is the one in the
    // preferences, and that must stay empty.
    EXPECT_TRUE(preferences()->channels().isEmpty());
    EXPECT_TRUE(connection->ignoreManager()->ignores().isEmpty());

    // Only the registry forgets the connection. The object lives on, so its ignore list can still
    // be checked after the refused drop.
    registry.setCurrentConnection(nullptr);
    show(QuorDrawerController::IgnoresTab);
    EXPECT_FALSE(dropOn(drawer->ignoresTable(), members.get()));
    EXPECT_TRUE(connection->ignoreManager()->ignores().isEmpty());
}

TEST_F(QuorDrawerDragsTest, MembersDroppedOnTheNotifyListAreAddedOnceForTheConnectionsProfile)
{
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    // Already watched for this profile: not added again. Watched for every profile: still added.
    list->addNotifyWithNick(QStringLiteral("dragKnown"), {}, connection->profileID());
    const QRNotifyPtr everywhere = list->addNotifyWithNick(QStringLiteral("dragEverywhere"), {}, 0);
    // On line here, the entry gets a child row in the table, as in a list in use.
    everywhere->setOnStatusTo(true, connection.get());
    drawer->reloadNotifiesTable();
    show(QuorDrawerController::NotifiesTab);

    const std::unique_ptr<QMimeData> members = membersDragged({"dragKnown", "dragNew", "@dragEverywhere"});
    // Counted after the two entries above are in. Of the three members dragged, dragKnown is
    // already there for this profile, so the drop must add exactly two.
    const qsizetype before = list->notifies().size();
    EXPECT_TRUE(dropOn(drawer->notifyTable(), members.get()));
    EXPECT_EQ(list->notifies().size(), before + 2);
    for (const char* nick : {"dragNew", "dragEverywhere"}) {
        // The lookup wants this very profile, so the older dragEverywhere entry with profile 0
        // cannot pass for the new one.
        const QRNotifyPtr added = list->notifyWithNickProfileIDIdenticalTo(QString::fromUtf8(nick), connection->profileID());
        ASSERT_TRUE(added) << nick;
        EXPECT_TRUE(added->maskList().isEmpty() || added->maskList() == QStringList{"*@*"}) << nick;
        // Without Qt::MatchRecursive only top-level rows are searched. dragEverywhere is found
        // twice: the entry for every profile and the new one for this profile.
        EXPECT_EQ(drawer->notifyTable()->findItems(QString::fromUtf8(nick), Qt::MatchExactly, 1).size(),
                  nick == std::string("dragNew") ? 1 : 2)
            << nick;
    }
    // Nothing new: refused, as is a text naming a nick already there (any case).
    EXPECT_FALSE(dropOn(drawer->notifyTable(), members.get()));
    // The temporary mime data lives until the end of the whole expression, so the raw pointer
    // holds during the drop.
    EXPECT_FALSE(dropOn(drawer->notifyTable(), textDragged(QStringLiteral("DRAGNEW")).get()));
    EXPECT_EQ(list->notifies().size(), before + 2);
}

TEST_F(QuorDrawerDragsTest, OnTheNotifyListOnlyTheEntriesLevelTakesADrop)
{
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const QRNotifyPtr pal = list->addNotifyWithNick(QStringLiteral("dragPal"), {}, 0);
    pal->setOnStatusTo(true, connection.get());
    drawer->reloadNotifiesTable();
    show(QuorDrawerController::NotifiesTab);
    QRDrawerTable* table = drawer->notifyTable();
    const QList<QTreeWidgetItem*> rows = table->findItems(QStringLiteral("dragPal"), Qt::MatchExactly, 1);
    ASSERT_EQ(rows.size(), 1);
    // The on-line status set above is what gives the entry this child row; without it there is no
    // place to aim the first drop at.
    ASSERT_EQ(rows.first()->childCount(), 1);
    // Both points are taken before the first drop, so the items are not needed once a drop has
    // changed the list.
    const QPoint onChild = table->visualItemRect(rows.first()->child(0)).center();
    const QPoint onEntry = table->visualItemRect(rows.first()).center();

    EXPECT_FALSE(dropOn(table, textDragged(QStringLiteral("dragOne")).get(), onChild));
    EXPECT_FALSE(list->notifyWithNick(QStringLiteral("dragOne")));
    EXPECT_TRUE(dropOn(table, textDragged(QStringLiteral("dragOne")).get(), onEntry));
    EXPECT_TRUE(dropOn(table, textDragged(QStringLiteral("dragTwo")).get()));
    EXPECT_TRUE(list->notifyWithNick(QStringLiteral("dragOne")));
    EXPECT_TRUE(list->notifyWithNick(QStringLiteral("dragTwo")));
}

TEST_F(QuorDrawerDragsTest, ARowDraggedOutCarriesItsRowNumber)
{
    // Added as b, a but shown as a, b: the row dragged below is "b", row 1 in the table though it
    // was added first. The "1" expected is thus the table's row number.
    connection->ignoreManager()->addIgnore(QStringLiteral("b"), 0x2, 0);
    connection->ignoreManager()->addIgnore(QStringLiteral("a"), 0x2, 0);
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    // The whole list is emptied, not just the test's own nicks, because any other entry could
    // shift the row numbers checked below.
    for (const QRNotifyPtr& entry : list->notifies())
        list->removeNotify(entry);
    const QRNotifyPtr first = list->addNotifyWithNick(QStringLiteral("dragFirst"), {}, 0);
    first->setOnStatusTo(true, connection.get());
    list->addNotifyWithNick(QStringLiteral("dragSecond"), {}, 0);
    drawer->reloadIgnoresTable();
    drawer->reloadNotifiesTable();

    QRDrawerTable* ignores = drawer->ignoresTable();
    ASSERT_EQ(shownRows(ignores, 0), QStringList({"a", "b"}));
    std::unique_ptr<QMimeData> data(drawer->ignoresDragData({ignores->topLevelItem(1)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("1"));

    // The notify list counts the on-line row under the first entry: the second entry is row 2.
    QRDrawerTable* notifies = drawer->notifyTable();
    ASSERT_EQ(shownRows(notifies, 1), QStringList({"dragFirst", "dragSecond"}));
    data.reset(drawer->notifiesDragData({notifies->topLevelItem(1)}));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasText());
    EXPECT_EQ(PropertyList::fromData(data->data(QuorDrawerController::NotifyTablePboardType)),
              QVariant(QVariantList{QStringLiteral("2")}));
    // An on-line row is not dragged.
    EXPECT_EQ(drawer->notifiesDragData({notifies->topLevelItem(0)->child(0)}), nullptr);
}

TEST_F(QuorDrawerDragsTest, AnIgnoreDraggedOutIsRemovedByItsKeyEvenAfterTheListChangedOrder)
{
    QRIgnoreManager* manager = connection->ignoreManager();
    manager->addIgnore(QStringLiteral("mid"), 0x2, 0);
    manager->addIgnore(QStringLiteral("zed"), 0x2, 0);
    show(QuorDrawerController::IgnoresTab);
    QRDrawerTable* table = drawer->ignoresTable();
    ASSERT_EQ(shownRows(table, 0), QStringList({"mid", "zed"}));
    // The key is copied out of the item while "zed" is still row 1, so it stays usable after the
    // reload.
    const QVariantList keys{table->topLevelItem(1)->data(0, QRDrawerTable::KeyRole)}; // zed

    // While the drag runs another entry comes before it: "zed" moves from row 1 to row 2.
    manager->addIgnore(QStringLiteral("abe"), 0x2, 0);
    drawer->reloadIgnoresTable();
    ASSERT_EQ(shownRows(table, 0), QStringList({"abe", "mid", "zed"}));

    // Dropped back inside the list: nothing happens.
    drawer->ignoresDraggedOut(keys, table->visibleGlobalRect().center());
    EXPECT_EQ(manager->numberOfIgnores(), 3);
    EXPECT_EQ(poofsShown(), 0);

    // The dragged-out methods take a point in global coordinates; this one lies 40 pixels beyond
    // the table's visible part both ways.
    const QPoint outside = table->visibleGlobalRect().bottomRight() + QPoint(40, 40);
    drawer->ignoresDraggedOut(keys, outside);
    // Had the old row number been used, row 1 would now be "mid" and the wrong entry would go. The
    // manager keeps the order of adding (mid, abe) while the table shows abe, mid.
    EXPECT_EQ(ignoredNicks(), QStringList({"mid:2:0", "abe:2:0"}));
    EXPECT_EQ(shownRows(table, 0), QStringList({"abe", "mid"}));
    EXPECT_EQ(drawer->favoritesTable()->subtitle(QuorDrawerController::IgnoresTab), QStringLiteral("2 ignores"));
    EXPECT_EQ(poofsShown(), 1);

    // The entry is gone already: a second report removes nothing else.
    drawer->ignoresDraggedOut(keys, outside);
    EXPECT_EQ(manager->numberOfIgnores(), 2);
}

TEST_F(QuorDrawerDragsTest, ANotifyEntryDraggedOutIsRemovedFromTheList)
{
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const QRNotifyPtr keep = list->addNotifyWithNick(QStringLiteral("dragKeep"), {}, 0);
    const QRNotifyPtr gone = list->addNotifyWithNick(QStringLiteral("dragGone"), {}, 0);
    show(QuorDrawerController::NotifiesTab);
    QRDrawerTable* table = drawer->notifyTable();
    const QList<QTreeWidgetItem*> rows = table->findItems(QStringLiteral("dragGone"), Qt::MatchExactly, 1);
    ASSERT_EQ(rows.size(), 1);
    const QVariantList keys{rows.first()->data(0, QRDrawerTable::KeyRole)};

    // Three pixels inside the visible corner still counts as the list, so the entry stays; the
    // next call, 30 pixels outside it, removes the entry.
    drawer->notifiesDraggedOut(keys, table->visibleGlobalRect().topLeft() + QPoint(3, 3));
    EXPECT_TRUE(list->notifyWithNick(QStringLiteral("dragGone")));
    drawer->notifiesDraggedOut(keys, table->visibleGlobalRect().topLeft() - QPoint(30, 30));
    EXPECT_FALSE(list->notifyWithNick(QStringLiteral("dragGone")));
    EXPECT_TRUE(list->notifyWithNick(QStringLiteral("dragKeep")));
    EXPECT_TRUE(table->findItems(QStringLiteral("dragGone"), Qt::MatchExactly, 1).isEmpty());
    // One poof for two reports: the drop inside the list shows none.
    EXPECT_EQ(poofsShown(), 1);
}
