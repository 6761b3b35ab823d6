// DEFMENU's description language and POPUP, through a fake of the application's menu services:
// the item records built, the modifier masks, replacing and removing menus, the errors that leave
// the stored menus alone, and the parameters POPUP hands over.
#include "MenuCommands.h"
#include "QRError.h"
#include "QRScriptMenuServices.h"
#include "ScriptTestSupport.h"

namespace {

// Keeps menus as the application's list does (append, replace in place, remove) and records popups.
class FakeMenus : public QRScriptMenuServices {
public:
    // An item list and its title share one index across the two lists, so each branch changes both
    // or leaves positions alone. A new title is appended even with no items; an empty list removes
    // only a title that is already there.
    void defineMenu(const QString& title, const QVariantList& items) override
    {
        // QMutex is not recursive by default, so no method of this class may call another one
        // while it holds the lock.
        QMutexLocker lock(&mutex);
        const qsizetype at = titles.indexOf(title);
        if (at < 0) {
            titles.append(title);
            menus.append(items);
        } else if (!items.isEmpty()) {
            // Assigning at the found index keeps the menu's position, which the test that
            // redefines A after B relies on.
            menus[at] = items;
        } else {
            titles.removeAt(at);
            menus.removeAt(at);
        }
    }
    bool hasMenu(const QString& title) override
    {
        QMutexLocker lock(&mutex);
        return titles.contains(title);
    }
    void popupMenu(const QString& title, const QStringList& params, QRContext*) override
    {
        QMutexLocker lock(&mutex);
        // The title goes first and the parameters follow in the same list, so popup Nick with bob
        // and "two words" is kept as three strings. The context is not recorded.
        popups.append(QStringList{title} + params);
    }
    QVariantList items(const QString& title)
    {
        QMutexLocker lock(&mutex);
        // For an unknown title indexOf gives -1, and QList::value answers an index out of range
        // with an empty list, so a missing menu and one without items look the same here.
        return menus.value(titles.indexOf(title));
    }

    QMutex mutex;
    QStringList titles;
    QList<QVariantList> menus;
    QList<QStringList> popups;
};

class MenuCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        QRScriptMenuServices::setShared(&menus);
    }
    void TearDown() override
    {
        // The shared pointer refers to a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        QRScriptMenuServices::setShared(nullptr);
        ScriptTest::TearDown();
    }
    FakeMenus menus;
};

// Builds the record expected for an item without a validation block. The shortcut, mask and code
// keys are present even when their values are empty or 0; a test that expects ItemValidation
// inserts it itself.
QVariantMap commandItem(const char* title, const char* shortcut, qlonglong mask, const char* code)
{
    return {{QStringLiteral("ItemTitle"), QString::fromUtf8(title)},
            {QStringLiteral("ItemShortcut"), QString::fromUtf8(shortcut)},
            {QStringLiteral("ItemKeyModifier"), mask},
            {QStringLiteral("ItemCode"), QString::fromUtf8(code)}};
}

TEST_F(MenuCommandsTest, DescriptionBuildsItemSeparatorAndSubmenuRecords)
{
    // The title comes from a variable, the # line must leave no record, and a separator is
    // accepted both with and without a semicolon.
    const QStringList shown = run(QStringLiteral(
        "%name = Nick\n"
        "defmenu(%name) {\n"
        "  # the nick's own menu\n"
        "  item(Whois, w, 100) { validation { return 1 } action { whois $0 } }\n"
        "  separator\n"
        "  submenu(Modes) {\n"
        "    item(Op, , 000) { action { mode # +o $0 } }\n"
        "    separator;\n"
        "  }\n"
        "  item(Nothing, , ) { }\n"
        "}\n"
        "echo after"));
    // Building a menu shows nothing, and the statement after the closing brace still runs.
    EXPECT_EQ(shown, QStringList{QStringLiteral("after")});
    // The action is stored as source text: $0 stays unexpanded and the blanks inside the braces
    // are trimmed. The flags 100 become the mask 0x120000.
    QVariantMap whois = commandItem("Whois", "w", 0x120000, "whois $0");
    whois.insert(QStringLiteral("ItemValidation"), QStringLiteral("return 1"));
    const QVariantList modes{commandItem("Op", "", 0, "mode # +o $0"),
                             QVariantMap{{QStringLiteral("ItemSeparator"), QStringLiteral("1")}}};
    // A submenu's title appears twice, as ItemTitle of the entry and as MenuTitle of the nested
    // menu. The item with an empty body still gets a record, with empty code and no validation
    // key.
    const QVariantList expected{
        whois,
        QVariantMap{{QStringLiteral("ItemSeparator"), QStringLiteral("1")}},
        QVariantMap{{QStringLiteral("ItemTitle"), QStringLiteral("Modes")},
                    {QStringLiteral("ItemSubmenu"), QVariantMap{{QStringLiteral("MenuTitle"), QStringLiteral("Modes")},
                                                                {QStringLiteral("MenuItems"), modes}}}},
        commandItem("Nothing", "", 0, ""),
    };
    EXPECT_EQ(menus.items(QStringLiteral("Nick")), expected);
}

TEST_F(MenuCommandsTest, ModifierStringsGiveMasks)
{
    // Any flag set brings in 0x100000; the first position then adds 0x20000, the second 0x80000
    // and the third 0x40000. So 011 gives 0x100000 + 0x80000 + 0x40000 = 0x1C0000, while 000 gives
    // plain 0. A short string counts as if the rest were 0, so 1 equals 100.
    const struct {
        const char* flags;
        quint32 mask;
    } cases[] = {
        {"100", 0x120000}, {"011", 0x1C0000}, {"000", 0}, {"", 0}, {"010", 0x180000}, {"001", 0x140000}, {"1", 0x120000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuCommands::modifierMask(QString::fromLatin1(c.flags)), c.mask) << c.flags;
}

TEST_F(MenuCommandsTest, RedefiningReplacesInPlaceAndAnEmptyDescriptionRemoves)
{
    run(QStringLiteral("defmenu(A) { item(a, , ) { action { echo a } } }\n"
                       "defmenu(B) { item(b, , ) { action { echo b } } }\n"
                       "defmenu(A) { item(new, , ) { action { echo new } } }"));
    EXPECT_EQ(menus.titles, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(menus.items(QStringLiteral("A")), QVariantList{commandItem("new", "", 0, "echo new")});
    run(QStringLiteral("defmenu(A) { }"));
    EXPECT_EQ(menus.titles, QStringList{QStringLiteral("B")});
}

TEST_F(MenuCommandsTest, ErrorsLeaveTheStoredMenusAlone)
{
    // Each failing script below names this same menu, so a half-read description that got stored
    // would replace or remove it.
    run(QStringLiteral("defmenu(Keep) { item(k, , ) { action { echo k } } }"));
    const struct {
        const char* script;
        int error;
    } cases[] = {
        {"defmenu Keep { }", QRError::OpenParenthesisExpected},
        {"defmenu(Keep) item", QRError::OpenBraceExpected},
        {"defmenu(Keep) { item k { } }", QRError::OpenParenthesisExpected},
        {"defmenu(Keep) { item(k, , ) action }", QRError::OpenBraceExpected},
        {"defmenu(Keep) { item(k, , ) { run { echo } } }", QRError::SyntaxErrorInItem},
        {"defmenu(Keep) { menu(k) { } }", QRError::ItemPopupOrSeparatorExpected},
        {"defmenu(Keep) { submenu { } }", QRError::OpenParenthesisExpected},
        {"defmenu(Keep) { separator", QRError::MissingClosingBrace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The frame is kept because it carries the error code, while lastResult tells only that
        // the run failed.
        const auto frame = runFrame(QString::fromUtf8(c.script));
        EXPECT_FALSE(lastResult);
        EXPECT_EQ(frame->errorCode(), c.error);
    }
    EXPECT_EQ(menus.titles, QStringList{QStringLiteral("Keep")});
    EXPECT_EQ(menus.items(QStringLiteral("Keep")), QVariantList{commandItem("k", "", 0, "echo k")});
}

TEST_F(MenuCommandsTest, MissingNamesWarnAndTheDescriptionIsNeverRun)
{
    // No name at all and a quoted empty name give different warnings. Both are warnings rather
    // than errors, so the script goes on to its last line.
    const QStringList shown = run(QStringLiteral("defmenu() { echo inside }\ndefmenu(\"\") { echo inside }\necho after"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("[parser warning in 'defmenu'] : No popup name given"),
                                  QStringLiteral("[parser warning in 'defmenu'] : Invalid popup name"),
                                  QStringLiteral("after")}));
    EXPECT_TRUE(menus.titles.isEmpty());
}

TEST_F(MenuCommandsTest, PopupHandsOverItsParameters)
{
    run(QStringLiteral("defmenu(Nick) { item(Hi, , ) { action { msg $0 hello } } }"));
    // The variable is expanded, the quoted words stay one parameter, and the semicolon ends the
    // list. An unknown menu warns without reaching popupMenu, and a bare popup does nothing and
    // shows nothing.
    const QStringList shown = run(QStringLiteral("%who = bob\npopup Nick %who \"two words\"; echo next\npopup Other x\npopup"));
    EXPECT_EQ(menus.popups, (QList<QStringList>{{QStringLiteral("Nick"), QStringLiteral("bob"), QStringLiteral("two words")}}));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("next"), QStringLiteral("[parser warning in 'popup'] : No such popup menu: Other")}));
}

TEST_F(MenuCommandsTest, WithoutTheApplicationMenusSayTheyAreNotAvailable)
{
    // Takes away the services SetUp installed. The warning from defmenu does not end the script,
    // so popup gives its own.
    QRScriptMenuServices::setShared(nullptr);
    const QStringList shown = run(QStringLiteral("defmenu(A) { separator }\npopup A"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("[parser warning in 'defmenu'] : Popup menus need Quor's windows"),
                                  QStringLiteral("[parser warning in 'popup'] : Popup menus need Quor's windows")}));
}

} // namespace
