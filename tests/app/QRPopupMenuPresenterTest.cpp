// The contextual menu built from a popup's record on the offscreen platform: titles, separators,
// submenus, key equivalents and the item data; a chosen item runs its code in the asked context
// with the menu's parameters; POPUP from a worker thread shows the menu on the main thread; a
// script's DEFMENU and POPUP reach the menu through the interpreter; a POPUP run by a click's
// popup event fills the menu the click then shows once.
#include "QRContext.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include "TestWait.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// One call of RecordingHost::parseCommandBuffer, kept as it arrived. The context pointer is not
// owned; the tests only compare its address.
struct RunRecord {
    QString code;
    QRContext* context = nullptr;
    QStringList params;
    bool onMainThread = false;
};

// Stands in for the script host behind the presenter: it executes nothing and keeps the code it is
// asked to run. Scripts given to QRUserParser::sharedUserParser() do not pass through here, so
// runs shows only what the presenter sends on.
class RecordingHost : public QRScriptHost {
public:
    QList<RunRecord> runs;
    void parseUserCommand(const QString&, QRContext*) override {}
    // The thread flag is worked out during the call, because the caller's thread can't be known
    // afterwards. The list has no lock, so a test should read it only when no other thread can
    // still be appending.
    bool parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params) override
    {
        runs.append({text, context, params, QThread::currentThread() == qApp->thread()});
        return true;
    }
    bool runScriptFile(const QString&, QRContext*) override { return true; }
    bool checkIfTriggeringEventForType(const QString&) const override { return false; }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    void displayLine(const QString&, QRContext*) override {}
};

class QRPopupMenuPresenterTest : public testing::Test {
protected:
    // Popup records are looked up through static QRPopupsManager functions, so they live outside
    // the presenter. Several tests define a menu named "Nick", hence load() both before and after
    // each test.
    void SetUp() override
    {
        QRPopupsManager::load();
        presenter = std::make_unique<QRPopupMenuPresenter>(&host);
    }
    void TearDown() override
    {
        // The shared services hold the raw pointer some tests took from presenter.get(), so it is
        // cleared before the presenter is destroyed; otherwise it would dangle into the next test.
        // Tests that never set it pass through here harmlessly.
        QRScriptMenuServices::setShared(nullptr);
        presenter->contextualMenu()->hide();
        presenter.reset();
        QRPopupsManager::load();
    }
    // Builds the record of a plain item. All four keys are present even when the shortcut is empty
    // and the mask 0; a validation script or a submenu is added by the test that needs one.
    static QVariantMap item(const QString& title, const QString& code, const QString& shortcut = {}, qlonglong mask = 0)
    {
        return {{QRPopupsManager::ItemTitleKey, title}, {QRPopupsManager::ItemShortcutKey, shortcut},
                {QRPopupsManager::ItemKeyModifierKey, mask}, {QRPopupsManager::ItemCodeKey, code}};
    }
    // Looks through one level only and returns the first match, or null. An item of a submenu has
    // to be searched for in that submenu, as the test does for "Deep".
    static QAction* actionTitled(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Declared before the presenter, which keeps its address: members are destroyed in reverse
    // order, so the host outlives the presenter.
    RecordingHost host;
    std::unique_ptr<QRPopupMenuPresenter> presenter;
};

TEST_F(QRPopupMenuPresenterTest, MenuIsBuiltFromTheRecord)
{
    // The key "o" with mask 0x120000 is expected to come out as Ctrl+Shift+O below.
    QVariantMap validated = item(QStringLiteral("Op"), QStringLiteral("mode # +o $0"), QStringLiteral("o"), 0x120000);
    validated.insert(QRPopupsManager::ItemValidationKey, QStringLiteral("return 1"));
    presenter->defineMenu(QStringLiteral("Nick"), {
        validated,
        QVariantMap{{QRPopupsManager::ItemSeparatorKey, QStringLiteral("1")}},
        QVariantMap{{QRPopupsManager::ItemTitleKey, QStringLiteral("More")},
                    {QRPopupsManager::ItemSubmenuKey, QVariantMap{{QRPopupsManager::MenuTitleKey, QStringLiteral("More")},
                        {QRPopupsManager::MenuItemsKey, QVariantList{item(QStringLiteral("Deep"), QStringLiteral("echo deep"),
                                                                         QStringLiteral("d"), 0x1C0000)}}}}}});
    ASSERT_TRUE(presenter->hasMenu(QStringLiteral("Nick")));
    // Menu names are case-sensitive: "nick" does not find "Nick".
    EXPECT_FALSE(presenter->hasMenu(QStringLiteral("nick")));
    QMenu* menu = presenter->fillContextualMenu(*QRPopupsManager::popupWithName(QStringLiteral("Nick")), {}, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Nick"));
    const QList<QAction*> actions = menu->actions();
    // Op, the separator and More make three; Deep belongs to the submenu and is not counted. This
    // has to be an ASSERT, since the indexing below relies on the size.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Op"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    // The whole map is compared, so an additional key in the item data would fail here as well as
    // a missing one.
    EXPECT_EQ(actions[0]->data().toMap(), (QVariantMap{{QStringLiteral("Code"), QStringLiteral("mode # +o $0")},
                                                       {QStringLiteral("Validation"), QStringLiteral("return 1")}}));
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_TRUE(actions[2]->menu());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("More"));
    QAction* deep = actionTitled(actions[2]->menu(), QStringLiteral("Deep"));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->shortcut(), QKeySequence(QStringLiteral("Ctrl+Meta+Alt+D")));

    // Refilling empties the shared menu first.
    presenter->defineMenu(QStringLiteral("Short"), {item(QStringLiteral("One"), QStringLiteral("echo 1"))});
    // The same menu goes from three actions to one. The action pointers taken above belong to the
    // earlier filling and are not used past this point.
    presenter->fillContextualMenu(*QRPopupsManager::popupWithName(QStringLiteral("Short")), {}, nullptr);
    EXPECT_EQ(presenter->contextualMenu()->actions().size(), 1);
    EXPECT_EQ(presenter->contextualMenu()->title(), QStringLiteral("Short"));
}

TEST_F(QRPopupMenuPresenterTest, ChosenItemRunsItsCodeWithTheParametersInTheContext)
{
    QRContext context;
    presenter->defineMenu(QStringLiteral("Nick"), {item(QStringLiteral("Hi"), QStringLiteral("msg $0 hello")),
                                                  item(QStringLiteral("Sub"), QStringLiteral("echo sub"))});
    // Called on the main thread, so the menu is already visible on return and no wait is needed,
    // unlike in the worker thread test.
    presenter->popupMenu(QStringLiteral("Nick"), {QStringLiteral("bob"), QStringLiteral("x")}, &context);
    QMenu* menu = presenter->contextualMenu();
    EXPECT_TRUE(menu->isVisible());
    actionTitled(menu, QStringLiteral("Hi"))->trigger();
    ASSERT_EQ(host.runs.size(), 1);
    // The code arrives with $0 still in it and "bob" travels separately in the parameters, so the
    // substitution is left to the host.
    EXPECT_EQ(host.runs[0].code, QStringLiteral("msg $0 hello"));
    EXPECT_EQ(host.runs[0].params, (QStringList{QStringLiteral("bob"), QStringLiteral("x")}));
    EXPECT_EQ(host.runs[0].context, &context);
}

TEST_F(QRPopupMenuPresenterTest, ValidationCodeEnablesAndRetitlesItemsBeforeTheMenuShows)
{
    const auto validated = [](const char* title, const char* validation) {
        QVariantMap entry = item(QString::fromUtf8(title), QStringLiteral("echo chosen"));
        entry.insert(QRPopupsManager::ItemValidationKey, QString::fromUtf8(validation));
        return entry;
    };
    // Makes %multiple equal 1 in validation code. "Many" therefore returns 1 and stays enabled;
    // with false it would reach "return 0" and be disabled.
    presenter->setMultipleSelection([] { return true; });
    presenter->defineMenu(QStringLiteral("Nick"), {
        validated("Off", "return 0"),
        validated("On", "return 1"),
        validated("Plain", "%x = 1"),
        validated("Old", "%title = Op $0"),
        validated("Many", "if (%multiple == 1) return 1\nreturn 0"),
    });
    // RecordingHost gives the same answer to any code, so the differing results below can't come
    // from it. "bob" is also $0 for the validation code, which turns "Op $0" into the title "Op
    // bob".
    presenter->popupMenu(QStringLiteral("Nick"), {QStringLiteral("bob")}, nullptr);
    const QList<QAction*> actions = presenter->contextualMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    // "Plain" sets a variable and returns nothing, which leaves the item enabled; only an explicit
    // 0 disables one here.
    EXPECT_TRUE(actions[2]->isEnabled());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Op bob"));
    EXPECT_TRUE(actions[4]->isEnabled());
}

TEST_F(QRPopupMenuPresenterTest, PopupFromAWorkerThreadShowsOnTheMainThread)
{
    presenter->defineMenu(QStringLiteral("Nick"), {item(QStringLiteral("Hi"), QStringLiteral("msg $0 hello"))});
    // A position the signal is not expected to report, so any change proves that it was emitted.
    QPoint shownAt(-1, -1);
    QObject::connect(presenter.get(), &QRPopupMenuPresenter::contextualMenuShown, presenter.get(),
                     [&](const QPoint& pos) { shownAt = pos; });
    std::unique_ptr<QThread> worker(QThread::create([this] {
        presenter->popupMenu(QStringLiteral("Nick"), {QStringLiteral("carol")}, nullptr);
    }));
    worker->start();
    // This wait blocks the main thread, so popupMenu must return without waiting for the menu to
    // show, or the ten seconds would run out. The menu can appear only afterwards, hence the
    // waitUntil that follows.
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_TRUE(waitUntil([&] { return presenter->contextualMenu()->isVisible(); }));
    EXPECT_NE(shownAt, QPoint(-1, -1));
    actionTitled(presenter->contextualMenu(), QStringLiteral("Hi"))->trigger();
    ASSERT_EQ(host.runs.size(), 1);
    EXPECT_EQ(host.runs[0].params, QStringList{QStringLiteral("carol")});
    EXPECT_TRUE(host.runs[0].onMainThread);
}

TEST_F(QRPopupMenuPresenterTest, ScriptDefinesAndShowsAMenu)
{
    // Connects the interpreter's DEFMENU and POPUP to this presenter; TearDown disconnects it
    // again.
    QRScriptMenuServices::setShared(presenter.get());
    QRUserParser* parser = QRUserParser::sharedUserParser();
    ASSERT_TRUE(parser->parseCommandBuffer(QStringLiteral(
        "defmenu(NickMenu) {\n"
        "  item(Greet, g, 100) { action { echo hi $0 } }\n"
        "  separator\n"
        "}\n"
        "popup NickMenu dave"), nullptr, {}));
    QMenu* menu = presenter->contextualMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->title(), QStringLiteral("NickMenu"));
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().first()->trigger();
    // One run in total: defining and showing the menu sent nothing to the host, only choosing the
    // item did. Its code is the action body without the surrounding braces and spaces, and "dave"
    // comes from the popup line.
    ASSERT_EQ(host.runs.size(), 1);
    EXPECT_EQ(host.runs[0].code, QStringLiteral("echo hi $0"));
    EXPECT_EQ(host.runs[0].params, QStringList{QStringLiteral("dave")});
}

TEST_F(QRPopupMenuPresenterTest, APopupFromAClickHandlerFillsTheMenuThatTheClickShowsOnce)
{
    QRScriptMenuServices::setShared(presenter.get());
    presenter->defineMenu(QStringLiteral("First"), {item(QStringLiteral("One"), QStringLiteral("echo 1"))});
    presenter->defineMenu(QStringLiteral("Second"), {item(QStringLiteral("Two"), QStringLiteral("echo 2"))});
    QList<QPoint> shown;
    QObject::connect(presenter.get(), &QRPopupMenuPresenter::contextualMenuShown, presenter.get(),
                     [&](const QPoint& at) { shown.append(at); });
    const QPoint click(37, 41);
    QRPopupMenuPresenter::runClickHandler(click, [&] {
        // A failing ASSERT inside this lambda leaves only the handler; the rest of the test still
        // runs.
        ASSERT_TRUE(QRUserParser::sharedUserParser()->parseCommandBuffer(
            QStringLiteral("popup First a; popup Second b"), nullptr, {}));
        // Nothing pops up while the handler runs.
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_FALSE(presenter->contextualMenu()->isVisible());
    });
    // One menu, at the click, filled by the last POPUP.
    EXPECT_EQ(shown, QList<QPoint>{click});
    EXPECT_TRUE(presenter->contextualMenu()->isVisible());
    ASSERT_EQ(presenter->contextualMenu()->actions().size(), 1);
    EXPECT_EQ(presenter->contextualMenu()->actions().first()->text(), QStringLiteral("Two"));
    // Hidden so that the next part starts without a menu on screen. The shown list is kept, and
    // the counts below go on from 1.
    presenter->contextualMenu()->hide();

    // A handler that shows no popup shows no menu; POPUP outside a click pops up at once.
    QRPopupMenuPresenter::runClickHandler(click, [] {});
    // Still the one entry from the first click; the POPUP below then brings it to 2 without any
    // click handler around it.
    EXPECT_EQ(shown.size(), 1);
    ASSERT_TRUE(QRUserParser::sharedUserParser()->parseCommandBuffer(QStringLiteral("popup First"), nullptr, {}));
    EXPECT_EQ(shown.size(), 2);
}

} // namespace
