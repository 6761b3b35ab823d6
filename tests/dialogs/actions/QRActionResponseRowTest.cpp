// The response rows of the action editor: each kind shows a stored response and gives the same
// response back; the sound menu lists the system's and the user's sounds in two groups and
// follows "SoundsDidChange", also while the sound list editor its "Add/Remove..." item opens is
// on show; incomplete rows are dropped; the tool tips name the local variables; a rule's voice is
// kept while the voices load, and the voice pop-up's menu groups them by language and family.
#include "ActionSheetFixture.h"
#include "NotificationCenter.h"
#include "QRActionColorWell.h"
#include "QRSoundListController.h"
#include "QRVoicePopUp.h"
#include "SoundFiles.h"
#include "TestWait.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

using Response = QRActionResponse;

// Checks the response rows of the action editor. In most tests a sheet from makeSheet supplies the
// shared sound and voice menus; the test turns the first response row into the kind it needs,
// works its controls and looks at what response() gives, which is an empty optional when the row
// makes no response. Sound files have to be in place before the sheet is made, because the menu is
// read as makeSheet left it. The tests about loading and grouping voices fill a voice menu by hand
// instead, so they do not depend on the voices of the machine. Row pointers belong to the sheet
// and must not be used after it.
class QRActionResponseRowTest : public ActionSheetFixture {
protected:
    // Leaves an empty file at path and makes the folders above it first, since opening a QFile for
    // writing does not create them. The ASSERT leaves this helper alone: a failure is recorded,
    // but the calling test runs on.
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A row of kind in a filled sheet, showing response.
    QRActionResponseRow* rowShowing(QRActionsController& sheet, const Response& response)
    {
        chooseKind(sheet.responsesList()->rows()[0], response.responseType());
        // The name has to be qualified, as the parameter called response hides the fixture's
        // method. The row is looked up after the kind was chosen, so the pointer is the one the
        // list holds now.
        QRActionResponseRow* row = ActionSheetFixture::response(sheet, 0);
        row->fill(response);
        return row;
    }
    // The titles of the sound menu, a separator as "-".
    static QStringList titles(const QStandardItemModel* menu)
    {
        QStringList list;
        for (int i = 0; i < menu->rowCount(); ++i) {
            const QStandardItem* item = menu->item(i);
            // A separator is an ordinary item that carries the text "separator" in this role, the
            // mark QComboBox itself uses, so it has to be recognised by its data and not by its
            // title.
            list.append(item->data(Qt::AccessibleDescriptionRole) == QStringLiteral("separator") ? QStringLiteral("-")
                                                                                                  : item->text());
        }
        return list;
    }
};

// A round trip for each case: fill() shows the stored response, response() reads it back from the
// controls, and the two archive maps must be equal, so a key that is lost, added or changed on the
// way fails the test. The stop row is not among the cases because it gives no response of its own.
TEST_F(QRActionResponseRowTest, EveryKindGivesBackTheResponseItShows)
{
    // The PlaySound case below stores "Ding.wav", and a row can give back just a sound that its
    // menu holds, so the file must exist before the first sheet is made.
    touch(SoundFiles::userFolder() + QStringLiteral("/Ding.wav"));
    const auto with = [](int kind, const std::function<void(Response&)>& set) {
        // The kind goes to the constructor and the setter then adds the values, which lets each
        // case below stay a single expression.
        Response response(kind);
        set(response);
        return response;
    };
    // Highlight comes twice, once for each style that is stored with a value; the plain style has
    // a test of its own. The ban mask 10 is an index into the row's mask pop-up.
    const Response cases[] = {
        with(Response::Highlight, [](Response& r) { r.setHighlightColor(QColor(10, 20, 30)); r.setHighlightStyle(Response::BoldStyle); }),
        with(Response::Highlight, [](Response& r) { r.setHighlightColor(QColor(10, 20, 30)); r.setHighlightStyle(Response::UnderlineStyle); }),
        with(Response::SendChannelMessage, [](Response& r) { r.setChannelMessage(QStringLiteral("hi %nick")); }),
        with(Response::SendPrivateMessage, [](Response& r) { r.setPrivateMessage(QStringLiteral("psst"), QStringLiteral("ann")); }),
        with(Response::SendNotice, [](Response& r) { r.setNotice(QStringLiteral("note"), QStringLiteral("bob")); }),
        with(Response::GiveOp, [](Response& r) { r.setGiveOp(true); }),
        with(Response::DeOp, [](Response& r) { r.setDeOp(true); }),
        with(Response::GiveVoice, [](Response& r) { r.setGiveVoice(true); }),
        with(Response::Kick, [](Response& r) { r.setKick(true, QStringLiteral("flood")); }),
        with(Response::Ban, [](Response& r) { r.setBanMask(10); }),
        with(Response::IgnoreMessage, [](Response& r) { r.setIgnoreMessage(true); }),
        with(Response::PlaySound, [](Response& r) { r.setSoundPath(QStringLiteral("Ding.wav")); }),
        with(Response::ExecuteScript, [](Response& r) { r.setScriptCode(QStringLiteral("ECHO %nick")); }),
        with(Response::BounceDockIcon, [](Response& r) { r.setBounceDockIcon(true, 2); }),
        with(Response::Notify, [](Response& r) { r.setNotifyWithGrowl(true); r.setStickyGrowlNotify(true); }),
        with(Response::SpeakString, [](Response& r) { r.setSpeakVoice(QStringLiteral("Default")); r.setSpeakString(QStringLiteral("hello")); }),
        with(Response::RunUserScript, [](Response& r) { r.setAppleScriptPath(QStringLiteral("/home/u/greet.js")); }),
    };
    for (const Response& stored : cases) {
        SCOPED_TRACE(stored.responseType());
        // A new sheet for each case, so no text or choice from the previous kind can be left in
        // the controls and hide a value that fill() failed to set.
        auto sheet = makeSheet();
        const std::optional<Response> back = rowShowing(*sheet, stored)->response();
        // The next line dereferences the optional, so a missing response has to end the test here.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->toArchiveMap(), stored.toArchiveMap());
    }
}

// A row that lacks a needed value must give an empty optional and not a half-filled response,
// because the sheet builds the rule from what the rows return. The stop row is listed too: it is
// complete, but it ends up as a flag of the rule and not as a response.
TEST_F(QRActionResponseRowTest, IncompleteRowsGiveNoResponse)
{
    struct Case {
        const char* what;
        int kind;
        const char* first;  // the row's first text field and its value
        const char* second; // the second one, or nullptr
    };
    // An empty string and nullptr differ here: "" sets the field to empty text, while nullptr
    // leaves the field alone or says that the row has none. So {"ann", ""} is a message with a
    // nick and no text, and the stop row has nullptr for both.
    const Case cases[] = {
        {"channel message", Response::SendChannelMessage, "", nullptr},
        {"private message without nick", Response::SendPrivateMessage, "", "hello"},
        {"private message without text", Response::SendPrivateMessage, "ann", ""},
        {"notice without nick", Response::SendNotice, "", "hello"},
        {"script code", Response::ExecuteScript, "", nullptr},
        {"speech", Response::SpeakString, "", nullptr},
        {"user script", Response::RunUserScript, "", nullptr},
        {"stop", Response::StopEvaluating, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sheet = makeSheet();
        chooseKind(sheet->responsesList()->rows()[0], c.kind);
        // The fields come in the order of the row's child widgets, so for a private message or a
        // notice index 0 is the nick and index 1 the text. A further line edit placed before them
        // in the row would shift both. value() returns null past the end, so the fields a case
        // names must exist.
        QList<QLineEdit*> fields = response(*sheet, 0)->findChildren<QLineEdit*>();
        if (c.first)
            fields.value(0)->setText(QString::fromUtf8(c.first));
        if (c.second)
            fields.value(1)->setText(QString::fromUtf8(c.second));
        EXPECT_FALSE(response(*sheet, 0)->response().has_value());
    }
}

// Covers the highlight left at its first style: the pop-up stands at PlainStyle, and the response
// then reports the colour with style 0.
TEST_F(QRActionResponseRowTest, APlainHighlightStoresTheColourOnly)
{
    auto sheet = makeSheet();
    QRActionResponseRow* row = response(*sheet, 0);
    // A new rule's first response row is a highlight, so this test needs no chooseKind; the
    // assertion guards the two control lookups below, which depend on that kind.
    ASSERT_EQ(row->kind(), Response::Highlight);
    control<QRActionColorWell>(row, "colorWell")->setColor(QColor(200, 0, 0));
    ASSERT_EQ(control<QRActionPopUp>(row, "stylePopUp")->selectedTag(), Response::PlainStyle);
    const std::optional<Response> stored = row->response();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->highlightColor(), QColor(200, 0, 0));
    EXPECT_EQ(stored->highlightStyle(), 0);
    // A well without a colour makes no highlight.
    control<QRActionColorWell>(row, "colorWell")->setColor(QColor());
    // QColor() is an invalid colour, not black, so it can stand for "nothing chosen" and the row
    // gives no response.
    EXPECT_FALSE(row->response().has_value());
}

// Follows one set of files into the menu. "Zap.oga" lies in both system trees and is listed once.
// "Join.wav" and "Kick.wav" exist on the system side and in the user's folder and appear in the
// user's group alone. "readme.txt" is no sound and is left out.
TEST_F(QRActionResponseRowTest, TheSoundMenuListsTheSystemThenTheUserGroup)
{
    // The system group: the program's resources, then the system trees searched deep, each file
    // name once (the first, which a lookup by name finds).
    QTemporaryDir system;
    // The variable belongs to the whole process, so its value is kept and put back below;
    // otherwise later tests would search this temporary folder.
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    // Two trees joined by a colon, "a" before "b". The order matters for a name that both contain,
    // and it puts Zap from "a" ahead of Buzz from "b" in the expected list.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system.filePath(QStringLiteral("a")) + QLatin1Char(':')
                                               + system.filePath(QStringLiteral("b"))));
    // Two folders below "sounds", so the file is found just when the search goes down into
    // subfolders.
    touch(system.filePath(QStringLiteral("a/sounds/theme/stereo/Zap.oga")));
    touch(system.filePath(QStringLiteral("b/sounds/Zap.oga")));
    touch(system.filePath(QStringLiteral("b/sounds/Buzz.flac")));
    touch(Paths::resourcesDir() + QStringLiteral("/Sounds/Bell.wav"));
    touch(Paths::resourcesDir() + QStringLiteral("/Sounds/readme.txt"));
    touch(Paths::resourcesDir() + QStringLiteral("/Sounds/Join.wav"));
    touch(system.filePath(QStringLiteral("b/sounds/Kick.wav")));
    touch(SoundFiles::userFolder() + QStringLiteral("/Bell.oga"));
    touch(SoundFiles::userFolder() + QStringLiteral("/Chime.ogg"));
    // The user's own copies of sounds the system has: listed once, in the user's group.
    touch(SoundFiles::userFolder() + QStringLiteral("/Join.wav"));
    touch(SoundFiles::userFolder() + QStringLiteral("/Kick.wav"));
    auto sheet = makeSheet();
    // The sheet has read the system sounds by now, so the variable can go back. Null means it was
    // not set before, and then it is removed rather than set to empty text. The checks after the
    // notification below look at user sounds alone, so they hold whichever system trees are in
    // force.
    dirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dirs);
    // Two files of one name in two formats are told apart by their extension.
    const QStringList expected{QStringLiteral("Bell.wav"), QStringLiteral("Zap"), QStringLiteral("Buzz"),
                               QStringLiteral("-"), QStringLiteral("Bell.oga"), QStringLiteral("Chime"),
                               QStringLiteral("Join"), QStringLiteral("Kick"), QStringLiteral("-"),
                               QStringLiteral("Add/Remove...")};
    // The two "Bell" files keep their extensions because "Bell" would name both; the other titles
    // are shown without one. Each group is closed by a separator, and the item that opens the
    // sound list comes last.
    EXPECT_EQ(titles(sheet->soundMenu()), expected);
    EXPECT_EQ(sheet->soundMenu()->objectName(), QStringLiteral("Quor Action Sound Menu"));
    // Each item stores its own file name.
    EXPECT_EQ(sheet->soundMenu()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Bell.wav"));
    // Counting the separator at 3, item 4 is the first sound of the user's group and item 6 is
    // "Join". The data is the file name with its extension, which keeps the two Bells apart when a
    // rule is stored.
    EXPECT_EQ(sheet->soundMenu()->item(4)->data(Qt::UserRole).toString(), QStringLiteral("Bell.oga"));
    EXPECT_EQ(sheet->soundMenu()->item(6)->data(Qt::UserRole).toString(), QStringLiteral("Join.wav"));

    // A new sound shows at once; a row keeps the sound it shows.
    chooseKind(response(*sheet, 0), Response::PlaySound);
    auto* popUp = control<QComboBox>(response(*sheet, 0), "soundPopUp");
    // Sounds are looked up by the file name in the item data, not by title: the menu shows "Chime"
    // but the rule stores "Chime.ogg".
    popUp->setCurrentIndex(popUp->findData(QStringLiteral("Chime.ogg")));
    touch(SoundFiles::userFolder() + QStringLiteral("/Alarm.wav"));
    // No event loop runs between the post and the checks, so the menu must already be up to date
    // when post returns.
    NotificationCenter::defaultCenter()->post(QStringLiteral("SoundsDidChange"), nullptr);
    EXPECT_GE(popUp->findData(QStringLiteral("Alarm.wav")), 0);
    // Compared by file name and not by index, since the added sound may move the other items.
    EXPECT_EQ(popUp->currentData().toString(), QStringLiteral("Chime.ogg"));
}

// A rule may name a sound whose file is gone. The row then stores what its pop-up shows, not the
// missing name, so that what the user sees and what is saved agree.
TEST_F(QRActionResponseRowTest, ADeletedSoundShowsWhatThePopUpHolds)
{
    Response stored(Response::PlaySound);
    stored.setSoundPath(QStringLiteral("Gone.wav"));
    {
        // With a sound on the menu, the row stores the sound it shows.
        touch(SoundFiles::userFolder() + QStringLiteral("/Ding.wav"));
        // "Ding.wav" is on the menu of this sheet, so the pop-up has a sound to stand on although
        // "Gone.wav" is not found.
        auto sheet = makeSheet();
        QRActionResponseRow* row = rowShowing(*sheet, stored);
        const std::optional<Response> back = row->response();
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->soundPath(), control<QComboBox>(row, "soundPopUp")->currentData().toString());
        EXPECT_NE(back->soundPath(), QStringLiteral("Gone.wav"));
    }
    // With "Add/Remove..." showing, the response is dropped.
    auto sheet = makeSheet();
    QRActionResponseRow* row = rowShowing(*sheet, stored);
    auto* popUp = control<QComboBox>(row, "soundPopUp");
    // The last item is "Add/Remove...". setCurrentIndex does not emit activated, so this just puts
    // the pop-up on that item, as choose() would not: choose() emits the signal as well and is how
    // the next test opens the sound list.
    popUp->setCurrentIndex(popUp->count() - 1);
    EXPECT_FALSE(row->response().has_value());
}

// Runs the way from the pop-up to the sound list and back: choosing the last item opens the list,
// its changes reach the pop-up while it is open, and closing it returns the row to a sound.
TEST_F(QRActionResponseRowTest, AddRemoveOpensTheSoundListAndTheMenuFollowsItsChanges)
{
    // The new sound starts outside the user's sound folder, so it can reach the menu just by being
    // added through the list.
    QTemporaryDir sources;
    const QString chosen = sources.filePath(QStringLiteral("New.wav"));
    touch(chosen);
    touch(SoundFiles::userFolder() + QStringLiteral("/Old.wav"));
    auto sheet = makeSheet();
    chooseKind(response(*sheet, 0), Response::PlaySound);
    auto* popUp = control<QComboBox>(response(*sheet, 0), "soundPopUp");
    // choose() emits activated after it sets the index, as a user's choice does.
    choose(popUp, popUp->count() - 1);
    QRSoundListController* list = sheet->soundList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->sounds(), QStringList{QStringLiteral("Old.wav")});
    // Each change shows in the open menu at once, while the list is still open.
    list->openPanelDidEnd(true, {chosen});
    EXPECT_GE(popUp->findData(QStringLiteral("New.wav")), 0);
    EXPECT_TRUE(list->removeSound(QStringLiteral("Old.wav")));
    EXPECT_EQ(popUp->findData(QStringLiteral("Old.wav")), -1);
    // Done closes it; the row shows a sound again instead of "Add/Remove...".
    list->doneAction();
    // The sheet lets go of the list some time after doneAction(), so the test waits for it. The
    // pointer named list must not be used from here on.
    ASSERT_TRUE(waitUntil([&] { return sheet->soundList() == nullptr; }));
    // The item that opens the list is known by this role and not by its title or position.
    // "New.wav" is still on the menu, so the row has a sound to show and can give a response.
    EXPECT_FALSE(popUp->currentData(QRActionResponseRow::AddRemoveSoundRole).toBool());
    EXPECT_TRUE(response(*sheet, 0)->response().has_value());
}

TEST_F(QRActionResponseRowTest, TheVoiceMenuStartsWithTheDefaultVoice)
{
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->voiceMenu()->objectName(), QStringLiteral("Quor Action Voice Menu"));
    chooseKind(response(*sheet, 0), Response::SpeakString);
    const QStringList menu = titles(sheet->voiceMenu());
    ASSERT_GE(menu.size(), 2);
    // What follows the separator depends on the voices of the machine, so just the first two
    // entries are compared.
    EXPECT_EQ(menu.mid(0, 2), (QStringList{QStringLiteral("Default"), QStringLiteral("-")}));
    EXPECT_EQ(control<QComboBox>(response(*sheet, 0), "voicePopUp")->currentText(), QStringLiteral("Default"));
    // Speech without text gives no response, so the text is needed before the stored voice can be
    // read.
    control(response(*sheet, 0), "speakField")->setText(QStringLiteral("hello"));
    const std::optional<Response> stored = response(*sheet, 0)->response();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->speakVoice(), QStringLiteral("Default"));
}

// The tip is compared as a whole for each field that takes variables. The nick field of a private
// message is checked last and must have no tip.
TEST_F(QRActionResponseRowTest, MessageAndScriptFieldsNameTheLocalVariables)
{
    const QString tip = QStringLiteral("Local variables:\n%nick\n%userhost\n%channel *\n%message *\n\n * event dependant");
    const std::pair<int, const char*> cases[] = {
        {Response::SendChannelMessage, "messageField"},
        {Response::SendPrivateMessage, "messageField"},
        {Response::SendNotice, "messageField"},
        {Response::ExecuteScript, "scriptField"},
    };
    for (const auto& [kind, field] : cases) {
        auto sheet = makeSheet();
        chooseKind(response(*sheet, 0), kind);
        EXPECT_EQ(control(response(*sheet, 0), field)->toolTip(), tip) << kind;
    }
    auto sheet = makeSheet();
    chooseKind(response(*sheet, 0), Response::SendPrivateMessage);
    EXPECT_EQ(control(response(*sheet, 0), "nickField")->toolTip(), QString());
}

// The response stores the index of the chosen item, so the order of this pop-up is part of the
// stored data: an item inserted or moved would give the rules already saved another mask. Three
// positions and the count pin that order.
TEST_F(QRActionResponseRowTest, TheBanMasksAreTheEnginesMaskKindsByIndex)
{
    auto sheet = makeSheet();
    chooseKind(response(*sheet, 0), Response::Ban);
    auto* masks = control<QComboBox>(response(*sheet, 0), "banMaskPopUp");
    ASSERT_EQ(masks->count(), 17);
    EXPECT_EQ(masks->itemText(0), QStringLiteral("nick!user@host.example.org"));
    EXPECT_EQ(masks->itemText(5), QStringLiteral("nick!*@*"));
    EXPECT_EQ(masks->itemText(10), QStringLiteral("*!*@*.example.org"));
    masks->setCurrentIndex(10);
    // Index 10 comes back as mask 10, with no offset or table in between.
    EXPECT_EQ(response(*sheet, 0)->response()->banMask(), 10);
}

} // namespace

namespace {

// Opens the script dialog twice: the first is cancelled and must leave the path empty, the second
// hands back a file whose full path goes into the field.
TEST_F(QRActionResponseRowTest, ChooseOpensTheUserScriptsFolderAndFillsThePath)
{
    const QString script = Paths::scriptsDir() + QStringLiteral("/greet.js");
    // This makes the scripts folder as well. Without it canonicalFilePath() would return an empty
    // string for the missing folder, and the comparison below would say nothing.
    touch(script);
    auto sheet = makeSheet();
    chooseKind(response(*sheet, 0), Response::RunUserScript);
    QLineEdit* path = control(response(*sheet, 0), "pathField");
    control<QPushButton>(response(*sheet, 0), "chooseButton")->click();
    // The dialog can be looked up right after the click, so the button must open it without
    // waiting for it to close.
    auto* dialog = sheet->findChild<QFileDialog*>(QStringLiteral("userScriptDialog"));
    ASSERT_NE(dialog, nullptr);
    // Canonical paths on both sides, since the temporary folder may be reached through a symbolic
    // link and the dialog may name it differently.
    EXPECT_EQ(QFileInfo(dialog->directory().path()).canonicalFilePath(), QFileInfo(Paths::scriptsDir()).canonicalFilePath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // Cancelling changes nothing; a chosen file's full path fills the field.
    dialog->reject();
    EXPECT_EQ(path->text(), QString());
    control<QPushButton>(response(*sheet, 0), "chooseButton")->click();
    // The cancelled dialog may still be a child of the sheet, so the newest is taken; child
    // widgets are kept in the order they were added.
    dialog = sheet->findChildren<QFileDialog*>(QStringLiteral("userScriptDialog")).last();
    Q_EMIT dialog->fileSelected(script);
    EXPECT_EQ(path->text(), script);
}

// The shared voice menu as the editor makes it: "Default", a separator, then either the item that
// says the voices load or the voices with their languages.
void fillTestVoiceMenu(QStandardItemModel& menu, const QList<std::pair<QString, QString>>& voices, bool loading)
{
    // Clearing resets the model, so a pop-up that already shows it loses its current item. Rows
    // over this menu therefore need voicesListed() after a refill.
    menu.clear();
    menu.appendRow(new QStandardItem(QStringLiteral("Default")));
    auto* separator = new QStandardItem;
    separator->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    // Without flags the item can be neither selected nor enabled, so it cannot become a choice.
    separator->setFlags(Qt::NoItemFlags);
    menu.appendRow(separator);
    if (loading) {
        auto* item = new QStandardItem(QStringLiteral("Loading voices..."));
        // The pop-up tells this item from a voice by the role, not by its text.
        item->setData(true, QRVoicePopUp::LoadingRole);
        item->setFlags(Qt::NoItemFlags);
        menu.appendRow(item);
    }
    for (const auto& [name, language] : voices) {
        auto* item = new QStandardItem(name);
        item->setData(language, QRVoicePopUp::LanguageRole);
        menu.appendRow(item);
    }
}

// A menu's entries: an action's title, "-" for a separator, "title>" for a submenu.
QStringList voiceMenuEntries(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-")
                                          : action->menu() ? action->text() + u'>' : action->text());
    return list;
}

const QMenu* voiceSubmenu(const QMenu* menu, const QString& title)
{
    // Looks at one level only and returns null when no submenu has the title, so a nested family
    // is reached by a second call on the submenu found.
    for (const QAction* action : menu->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// Two rows show the same rule while its voice is not yet on the menu. One is left alone and must
// keep the rule's voice; in the other the user chooses "Default", and that choice must survive the
// arrival of the voices.
TEST_F(QRActionResponseRowTest, ARulesVoiceIsKeptWhileTheVoicesLoadAndShownOnceTheyHave)
{
    // Declared before the rows, so it is destroyed after them; they work on this menu through a
    // pointer.
    QStandardItemModel menu;
    fillTestVoiceMenu(menu, {}, true);
    QRActionResponseRow kept(Response::SpeakString, nullptr, &menu);
    QRActionResponseRow changed(Response::SpeakString, nullptr, &menu);
    Response stored(Response::SpeakString);
    stored.setSpeakVoice(QStringLiteral("English (America)"));
    stored.setSpeakString(QStringLiteral("hello"));
    kept.fill(stored);
    changed.fill(stored);
    // Stored meanwhile as the rule had it, unless the user chose another.
    EXPECT_EQ(kept.response()->speakVoice(), QStringLiteral("English (America)"));
    auto* popUp = control<QComboBox>(&changed, "voicePopUp");
    popUp->setCurrentIndex(0);
    // The signal marks this as the user's choice. Putting the index at 0 alone would not tell it
    // from a pop-up that merely stands on "Default" while the voices load.
    Q_EMIT popUp->activated(0);
    EXPECT_EQ(changed.response()->speakVoice(), QStringLiteral("Default"));

    fillTestVoiceMenu(menu, {{QStringLiteral("Deutsch"), QStringLiteral("German")},
                         {QStringLiteral("English (America)"), QStringLiteral("English")}}, false);
    // Called after the menu is complete, because the row has to find its voice there: the items
    // are "Default", a separator, "Deutsch" and "English (America)", so the kept voice is now at
    // index 3.
    kept.voicesListed();
    changed.voicesListed();
    EXPECT_EQ(control<QComboBox>(&kept, "voicePopUp")->currentText(), QStringLiteral("English (America)"));
    EXPECT_EQ(kept.response()->speakVoice(), QStringLiteral("English (America)"));
    EXPECT_EQ(changed.response()->speakVoice(), QStringLiteral("Default"));
}

// Starts with the flat menu shown during loading, then checks the nested one built from the loaded
// voices, and last that a choice deep in a submenu reaches the combo box as an ordinary index.
TEST_F(QRActionResponseRowTest, TheVoicePopUpOpensAMenuByLanguageAndFamily)
{
    QStandardItemModel menu;
    fillTestVoiceMenu(menu, {}, true);
    QRVoicePopUp popUp;
    popUp.setModel(&menu);
    popUp.showPopup();
    ASSERT_TRUE(popUp.openMenu());
    EXPECT_EQ(voiceMenuEntries(popUp.openMenu()), (QStringList{QStringLiteral("Default"), QStringLiteral("-"),
                                                      QStringLiteral("Loading voices...")}));
    EXPECT_FALSE(popUp.openMenu()->actions().last()->isEnabled());
    popUp.hidePopup();
    // The old menu goes away some time after hidePopup(), so the test waits before it refills the
    // model and opens another.
    ASSERT_TRUE(waitUntil([&] { return !popUp.openMenu(); }));

    // The default voice's language first, apart; a family of variants is a submenu of its own.
    fillTestVoiceMenu(menu, {{QStringLiteral("English (America)"), QStringLiteral("English")},
                         {QStringLiteral("English (America)+Alex"), QStringLiteral("English")},
                         {QStringLiteral("English (Great Britain)"), QStringLiteral("English")},
                         {QStringLiteral("Deutsch"), QStringLiteral("German")},
                         {QStringLiteral("Rock & Roll"), QStringLiteral("Other languages")}}, false);
    popUp.showPopup();
    const QMenu* shown = popUp.openMenu();
    ASSERT_TRUE(shown);
    EXPECT_EQ(voiceMenuEntries(shown), (QStringList{QStringLiteral("Default"), QStringLiteral("-"), QStringLiteral("English>"),
                                           QStringLiteral("-"), QStringLiteral("German>"),
                                           QStringLiteral("Other languages>")}));
    const QMenu* english = voiceSubmenu(shown, QStringLiteral("English"));
    ASSERT_TRUE(english);
    // "English (America)" and "English (America)+Alex" share the part before the "+", so they
    // become a family with its own submenu. "English (Great Britain)" has no variant and stays a
    // plain entry.
    EXPECT_EQ(voiceMenuEntries(english), (QStringList{QStringLiteral("English (America)>"), QStringLiteral("English (Great Britain)")}));
    const QMenu* america = voiceSubmenu(english, QStringLiteral("English (America)"));
    ASSERT_TRUE(america);
    EXPECT_EQ(voiceMenuEntries(america), (QStringList{QStringLiteral("English (America)"), QStringLiteral("English (America)+Alex")}));
    // A title's "&" is shown, not taken for a shortcut.
    EXPECT_EQ(voiceMenuEntries(voiceSubmenu(shown, QStringLiteral("Other languages"))), QStringList{QStringLiteral("Rock && Roll")});

    int chosen = -1;
    QObject::connect(&popUp, &QComboBox::activated, &popUp, [&](int index) { chosen = index; });
    // The last entry of the family is the Alex voice. In the flat model it is row 3, after
    // "Default", the separator and "English (America)", and both the current index and the
    // activated signal must name that row.
    america->actions().last()->trigger();
    EXPECT_EQ(popUp.currentText(), QStringLiteral("English (America)+Alex"));
    EXPECT_EQ(chosen, popUp.currentIndex());
}

} // namespace
