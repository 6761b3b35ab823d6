// The Script Center of the real program under Xvfb, used with the mouse and the keyboard against
// ngircd and irssi: an alias made in the aliases pane runs when typed, a handler of
// "OnChannelMessage" made in the events pane answers irssi's line, and an item made in the popups
// pane, chosen from the menu a right-click on irssi's row of the users table opens, sends what its
// code says. After OK the three files read by Python's plistlib hold what was made, and a new
// start of the program shows all three again. The raw log window is watched during a join.
// Screenshots of each pane and of the raw log are kept; where rows, buttons and menu items stand
// comes from the program's test probe.
#include "PythonTools.h"
#include "QStringPrinting.h"
#include "QuorPeersFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString CenterTitle = QStringLiteral("Script Center");
const QString Outline = QStringLiteral("QRScriptCenterOutlineView");

class QuorScriptCenterPeersTest : public QuorPeersFixture {
protected:
    // The program with a start-up script that pops up "UserMenu" for the users table's right
    // click (a temporary handler: it is never stored).
    void startQuor()
    {
        const QString script = quor.homeDir() + QStringLiteral("/popup.qrs");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("event -t (OnUsersListPopup, userspopup) { popup UserMenu $0 $1 }\n");
        file.close();
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()), script}, &why))
            << why.toStdString();
    }
    // The first widget of class className (with text, when given) once condition holds for it.
    std::optional<ShownWidget> shown(const QString& className, const QString& text = {},
                                     const std::function<bool(const ShownWidget&)>& condition = {}) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets()) {
                if ((className.isNull() || widget.className == className) && (text.isNull() || widget.text == text)
                    && (!condition || condition(widget))) {
                    found = widget;
                    return true;
                }
            }
            return false;
        }, 15000);
        return found;
    }
    std::optional<ShownWidget> named(const QString& name) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] { return (found = quor.widgetNamed(name)).has_value(); }, 15000);
        return found;
    }
    // The Script Center's outline once it shows a row that reads text (any, with text empty).
    std::optional<ShownItems> outlineShowing(const QString& text = {}) const
    {
        std::optional<ShownItems> found;
        waitUntil([&] {
            found = quor.itemView(Outline);
            return found && (text.isEmpty() || found->find(text));
        }, 15000);
        return found && (text.isEmpty() || found->find(text)) ? found : std::nullopt;
    }
    // The open menu's enabled item named text, once it shows.
    std::optional<ShownMenuItem> menuItem(const QString& text) const
    {
        std::optional<ShownMenuItem> found;
        waitUntil([&] {
            const std::optional<ShownWidget> menu = quor.openMenu();
            for (const ShownMenuItem& item : menu ? menu->items : QList<ShownMenuItem>{})
                if (QString(item.text).remove(QLatin1Char('&')) == text && item.enabled && !item.rect.isEmpty())
                    found = item;
            return found.has_value();
        }, 15000);
        return found;
    }
    // A right click at point until a menu with the item named text opens, then a click on that
    // item.
    void chooseFromContextMenu(const QPoint& at, const QString& text) const
    {
        ASSERT_TRUE(quor.clickUntil(at, [&] { return quor.shownMenuItem(text).has_value(); }, 3))
            << "no menu with \"" << text.toStdString() << "\" opened";
        const std::optional<ShownMenuItem> item = menuItem(text);
        ASSERT_TRUE(item) << "the menu with \"" << text.toStdString() << "\" has it disabled, or went";
        ASSERT_TRUE(quor.clickOnce(item->rect.center()));
    }
    // Opens the Script Center from the toolbar (a click again only brings it up).
    void openScriptCenter() const
    {
        const std::optional<ShownWidget> button = shown(QStringLiteral("QToolButton"), CenterTitle);
        ASSERT_TRUE(button) << "no Script Center item in the toolbar";
        ASSERT_TRUE(quor.clickUntil(button->rect.center(),
                                    [&] { return quor.shownWindow(QuorWindow::titled(CenterTitle)).has_value(); }))
            << quor.output().toStdString();
        ASSERT_TRUE(outlineShowing()) << "the Script Center shows no outline";
    }
    // Chooses a collection in the pop-up above the outline.
    void choosePane(const QString& title) const
    {
        const std::optional<ShownWidget> popUp = named(QStringLiteral("scriptCenterType"));
        ASSERT_TRUE(popUp) << "no collection pop-up";
        if (popUp->text == title)
            return;
        std::optional<ShownItems> list;
        ASSERT_TRUE(quor.clickUntil(popUp->rect.center(), [&] {
            list = quor.itemView(QStringLiteral("QComboBoxListView"));
            return list && list->find(title);
        })) << "the collection pop-up did not open";
        ASSERT_TRUE(quor.clickOnce(list->cellOf(title).center()));
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<ShownWidget> now = quor.widgetNamed(QStringLiteral("scriptCenterType"));
            return now && now->text == title;
        }, 15000)) << title.toStdString() << " was not chosen";
    }
    // A point of the outline below its rows.
    QPoint belowTheRows() const
    {
        const std::optional<ShownItems> outline = outlineShowing();
        return outline ? QPoint(outline->viewport.center().x(), outline->viewport.bottom() - 8) : QPoint();
    }
    // Names the row whose name is being edited (a new entry's): types name and Return.
    void nameNewRow(const QString& name) const
    {
        ASSERT_TRUE(shown(QStringLiteral("QExpandingLineEdit"), {}, [](const ShownWidget& w) { return w.focused; }))
            << "no row's name is being edited";
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a"), QuorWindow::titled(CenterTitle)));
        ASSERT_TRUE(quor.type(name, true, QuorWindow::titled(CenterTitle)));
        ASSERT_TRUE(outlineShowing(name)) << "no row named " << name.toStdString();
    }
    // Types code into the editor, which takes the keys once a row is named.
    void typeCode(const QString& code) const
    {
        ASSERT_TRUE(shown(QStringLiteral("QRSCEditorView"), {}, [](const ShownWidget& w) { return w.focused && w.enabled; }))
            << "the script editor does not take the keys";
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a"), QuorWindow::titled(CenterTitle)));
        ASSERT_TRUE(quor.type(code, false, QuorWindow::titled(CenterTitle)));
        ASSERT_TRUE(shown(QStringLiteral("QRSCEditorView"), code)) << "the editor does not show the code";
    }
    bool irssiSees(const QString& window, const QString& text, int timeoutMs = 15000) const
    {
        return waitUntil([&] { return irssi->windowLog(window).contains(text); }, timeoutMs);
    }
    // The file of the data folder as plistlib reads it.
    QJsonArray stored(const QString& name) const
    {
        const QString path = quor.dataDir() + QLatin1Char('/') + name;
        if (!QFile::exists(path))
            return {};
        return untagged(plistlibDump(path)).toArray();
    }
    // The program started as quor, joined to #quor, with the script center open on its aliases
    // pane and a new alias named name there; the test goes on unless it failed.
    void startWithANewAlias(const QString& name)
    {
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
        startQuor();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
        openScriptCenter();
        if (HasFatalFailure())
            return;
        addRow(QStringLiteral("Aliases"), QStringLiteral("Add Alias"), name);
    }
    // In pane, a new top row named name, added from the context menu below the rows by its item.
    void addRow(const QString& pane, const QString& item, const QString& name)
    {
        choosePane(pane);
        if (HasFatalFailure())
            return;
        chooseFromContextMenu(belowTheRows(), item);
        if (HasFatalFailure())
            return;
        nameNewRow(name);
    }
    // The records of an array that have a "Name" (aliases, handlers), by name.
    static QJsonObject byName(const QJsonArray& records, const QString& name)
    {
        for (const QJsonValue& record : records)
            if (record.toObject().value(QStringLiteral("Name")).toString() == name)
                return record.toObject();
        return {};
    }
};

} // namespace

TEST_F(QuorScriptCenterPeersTest, AliasHandlerAndPopupMadeInThePanesWorkAreStoredAndComeBack)
{
    // The aliases pane: "greet" messages the nick it is given.
    startWithANewAlias(QStringLiteral("greet"));
    if (HasFatalFailure())
        return;
    typeCode(QStringLiteral("msg $0 hello from the greet alias"));
    if (HasFatalFailure())
        return;
    quor.screenshot(QStringLiteral("script-center-aliases"));

    // The events pane: the first handler of OnChannelMessage, chosen from the known events.
    choosePane(QStringLiteral("Events"));
    if (HasFatalFailure())
        return;
    const std::optional<ShownItems> groups = outlineShowing(QStringLiteral("Literal"));
    ASSERT_TRUE(groups) << "no Literal row";
    chooseFromContextMenu(groups->cellOf(QStringLiteral("Literal")).center(), QStringLiteral("Add Event"));
    if (HasFatalFailure())
        return;
    const QuorWindow chooser = QuorWindow::titled(QStringLiteral("New event handler"));
    ASSERT_TRUE(quor.windowReady(chooser)) << "the chooser of events did not open";
    ASSERT_TRUE(shown(QStringLiteral("QComboBox"), {}, [](const ShownWidget& w) { return w.focused; }))
        << "the chooser's list does not take the keys";
    // Typed letters choose the event, as in any list.
    ASSERT_TRUE(quor.type(QStringLiteral("OnChannelM"), false, chooser));
    ASSERT_TRUE(shown(QStringLiteral("QComboBox"), QStringLiteral("OnChannelMessage")))
        << "typing did not choose OnChannelMessage";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), chooser));
    ASSERT_TRUE(windowGone(QStringLiteral("New event handler"))) << "the chooser of events stays open";
    // With no window manager to hand the keys back, the Script Center takes them as a click would.
    ASSERT_TRUE(quor.windowReady(QuorWindow::titled(CenterTitle)));
    nameNewRow(QStringLiteral("answer"));
    if (HasFatalFailure())
        return;
    typeCode(QStringLiteral("msg $1 quor answers $0"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(outlineShowing(QStringLiteral("OnChannelMessage")));
    quor.screenshot(QStringLiteral("script-center-events"));

    // The popups pane: the menu "UserMenu" with the item "Wave".
    addRow(QStringLiteral("Popups & Menus"), QStringLiteral("Add Menu"), QStringLiteral("UserMenu"));
    if (HasFatalFailure())
        return;
    const std::optional<ShownItems> menus = outlineShowing(QStringLiteral("UserMenu"));
    ASSERT_TRUE(menus);
    chooseFromContextMenu(menus->cellOf(QStringLiteral("UserMenu")).center(), QStringLiteral("Add Item"));
    if (HasFatalFailure())
        return;
    nameNewRow(QStringLiteral("Wave"));
    if (HasFatalFailure())
        return;
    typeCode(QStringLiteral("msg $0 waves from the popups pane"));
    if (HasFatalFailure())
        return;
    quor.screenshot(QStringLiteral("script-center-popups"));

    // OK commits the code being typed, writes the files and closes the window.
    const std::optional<ShownWidget> ok = named(QStringLiteral("scriptCenterOK"));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(quor.clickOnce(*ok));
    ASSERT_TRUE(windowGone(CenterTitle)) << "the Script Center stays open";

    // The files, read by plistlib, with their keys.
    ASSERT_TRUE(waitUntil([&] { return !stored(QStringLiteral("Popups.plist")).isEmpty(); }, 15000));
    const QJsonArray aliases = stored(QStringLiteral("Aliases.plist"));
    ASSERT_FALSE(aliases.isEmpty());
    EXPECT_EQ(aliases.at(0).toObject().value(QStringLiteral("Version")).toString(), QStringLiteral("1.1"));
    EXPECT_EQ(byName(aliases, QStringLiteral("greet")),
              (QJsonObject{{QStringLiteral("Name"), QStringLiteral("greet")},
                           {QStringLiteral("Code"), QStringLiteral("msg $0 hello from the greet alias")}}))
        << QJsonDocument(aliases).toJson().constData();
    const QJsonArray events = stored(QStringLiteral("Events.plist"));
    ASSERT_EQ(events.size(), 3) << QJsonDocument(events).toJson().constData();
    EXPECT_EQ(events.at(0).toObject().value(QStringLiteral("Version")).toString(), QStringLiteral("1.1"));
    EXPECT_EQ(byName(events.at(1).toArray(), QStringLiteral("answer")),
              (QJsonObject{{QStringLiteral("Name"), QStringLiteral("answer")},
                           {QStringLiteral("Code"), QStringLiteral("msg $1 quor answers $0")},
                           {QStringLiteral("Enabled"), true},
                           {QStringLiteral("Type"), QStringLiteral("OnChannelMessage")}}))
        << QJsonDocument(events).toJson().constData();
    // The temporary handler of the start-up script is not stored.
    EXPECT_TRUE(byName(events.at(1).toArray(), QStringLiteral("userspopup")).isEmpty());
    const QJsonArray popups = stored(QStringLiteral("Popups.plist"));
    ASSERT_GE(popups.size(), 2) << QJsonDocument(popups).toJson().constData();
    EXPECT_EQ(popups.at(0).toObject().value(QStringLiteral("Version")).toString(), QStringLiteral("1.2"));
    // Beside the menus the program ships (written with the user's, as the list stands).
    QJsonObject userMenu;
    for (const QJsonValue& menu : popups) {
        if (menu.toObject().value(QStringLiteral("MenuTitle")).toString() == QStringLiteral("UserMenu"))
            userMenu = menu.toObject();
    }
    EXPECT_EQ(userMenu,
              (QJsonObject{{QStringLiteral("MenuTitle"), QStringLiteral("UserMenu")},
                           {QStringLiteral("MenuItems"),
                            QJsonArray{QJsonObject{{QStringLiteral("ItemTitle"), QStringLiteral("Wave")},
                                                   {QStringLiteral("ItemShortcut"), QString()},
                                                   {QStringLiteral("ItemKeyModifier"), 0x100000},
                                                   {QStringLiteral("ItemCode"), QStringLiteral("msg $0 waves from the popups pane")},
                                                   {QStringLiteral("ItemValidation"), QString()}}}}}))
        << QJsonDocument(popups).toJson().constData();

    // The alias, typed.
    ASSERT_TRUE(quor.type(QStringLiteral("/greet irssi"), true, QuorWindow::main()));
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("hello from the greet alias")))
        << irssi->logs().toStdString() << quor.output().toStdString();
    // The handler answers irssi's line in the channel.
    irssi->type(QStringLiteral("/msg #quor is anyone there"));
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("quor answers irssi")))
        << irssi->logs().toStdString() << quor.output().toStdString();
    // The popup item, from a right click on irssi's row of the users table.
    std::optional<ShownItems> users;
    ASSERT_TRUE(waitUntil([&] {
        users = quor.itemView(QStringLiteral("QRUsersTable"));
        return users && users->find(QStringLiteral("irssi"));
    }, 15000)) << "irssi has no row in the users table";
    chooseFromContextMenu(users->find(QStringLiteral("irssi"))->rect.center(), QStringLiteral("Wave"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("waves from the popups pane")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    // Quit and start again: the alias, the handler and the menu are back.
    quor.sendSignal(SIGTERM);
    ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    startQuor();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return irssi->joinsSeen(QStringLiteral("#quor"), QStringLiteral("quor")) >= 2; }, 30000))
        << irssi->logs().toStdString();
    openScriptCenter();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(outlineShowing(QStringLiteral("UserMenu"))) << "the menu is not back";
    choosePane(QStringLiteral("Aliases"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(outlineShowing(QStringLiteral("greet"))) << "the alias is not back";
    choosePane(QStringLiteral("Events"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(outlineShowing(QStringLiteral("OnChannelMessage"))) << "the handler is not back";
    const std::optional<ShownWidget> okAgain = named(QStringLiteral("scriptCenterOK"));
    ASSERT_TRUE(okAgain);
    ASSERT_TRUE(quor.clickOnce(*okAgain));
    ASSERT_TRUE(windowGone(CenterTitle));
    // And they work as before.
    ASSERT_TRUE(quor.type(QStringLiteral("/greet irssi"), true, QuorWindow::main()));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("quor")).count(QStringLiteral("hello from the greet alias")) >= 2;
    }, 15000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/msg #quor still there"));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).count(QStringLiteral("quor answers irssi")) >= 2;
    }, 15000)) << irssi->logs().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorScriptCenterPeersTest, ANewAliasIsTheCodeTypedIntoItsEditorAfterAClick)
{
    startWithANewAlias(QStringLiteral("wave"));
    if (HasFatalFailure())
        return;
    // The new alias's editor holds no code: what to type is a hint. A click into it and typing
    // gives exactly what was typed.
    const std::optional<ShownWidget> editor =
        shown(QStringLiteral("QRSCEditorView"), {}, [](const ShownWidget& w) { return w.enabled; });
    ASSERT_TRUE(editor) << "no editor for the new alias";
    EXPECT_EQ(editor->text, QString()) << editor->text.toStdString();
    ASSERT_TRUE(quor.clickOnce(*editor));
    ASSERT_TRUE(quor.type(QStringLiteral("echo waving at $0"), false));
    EXPECT_TRUE(shown(QStringLiteral("QRSCEditorView"), QStringLiteral("echo waving at $0")))
        << "the editor shows " << quor.widget(QStringLiteral("QRSCEditorView")).value_or(ShownWidget{}).text.toStdString();
    quor.screenshot(QStringLiteral("script-center-new-alias"));

    const std::optional<ShownWidget> ok = named(QStringLiteral("scriptCenterOK"));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(quor.clickOnce(*ok));
    ASSERT_TRUE(windowGone(CenterTitle)) << "the Script Center stays open";
    EXPECT_EQ(byName(stored(QStringLiteral("Aliases.plist")), QStringLiteral("wave")),
              (QJsonObject{{QStringLiteral("Name"), QStringLiteral("wave")},
                           {QStringLiteral("Code"), QStringLiteral("echo waving at $0")}}));
    ASSERT_TRUE(quor.type(QStringLiteral("/wave irssi"), true, QuorWindow::main()));
    EXPECT_TRUE(waitUntil([&] {
        for (const ShownView& view : quor.views(QStringLiteral("waving at irssi")))
            if (view.find(QStringLiteral("waving at irssi")))
                return true;
        return false;
    }, 15000)) << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorScriptCenterPeersTest, TheRawLogShowsAJoinBothWays)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    // Window > Raw Log.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+w"), [&] { return quor.shownMenuItem(QStringLiteral("Raw Log")).has_value(); },
                              QuorWindow::main()))
        << "the Window menu with its Raw Log item did not open";
    const std::optional<ShownMenuItem> item = menuItem(QStringLiteral("Raw Log"));
    ASSERT_TRUE(item) << "the Window menu has no enabled Raw Log item";
    ASSERT_TRUE(quor.clickOnce(item->rect.center()));
    ASSERT_TRUE(windowShown(QStringLiteral("Raw log"))) << quor.output().toStdString();

    ASSERT_TRUE(irssi->join(QStringLiteral("#side")));
    ASSERT_TRUE(quor.type(QStringLiteral("/join #side"), true, QuorWindow::main()));
    ASSERT_TRUE(joinedIn(QStringLiteral("#side"), QStringLiteral("quor"))) << irssi->logs().toStdString();
    // The join as sent and as the server answered it, and irssi's line in the new channel.
    irssi->type(QStringLiteral("/msg #side welcome to the side"));
    std::optional<ShownWidget> log;
    const auto logged = [&](const QString& arrow, const QStringList& parts) {
        for (const QString& line : log->text.split(QLatin1Char('\n'))) {
            if (line.startsWith(arrow)
                && std::all_of(parts.begin(), parts.end(), [&](const QString& part) { return line.contains(part); }))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] {
        log = quor.widget(QStringLiteral("QPlainTextEdit"));
        return log && logged(QStringLiteral("--> "), {QStringLiteral("JOIN #side")})
            && logged(QStringLiteral("<-- "), {QStringLiteral(":quor!"), QStringLiteral("JOIN"), QStringLiteral("#side")})
            && logged(QStringLiteral("<-- "), {QStringLiteral(":irssi!"), QStringLiteral("welcome to the side")});
    }, 15000)) << (log ? log->text.toStdString() : std::string("no raw log text"));
    quor.screenshot(QStringLiteral("raw-log-during-join"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
