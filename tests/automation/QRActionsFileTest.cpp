// "Actions.plist": every field of rules and responses survives a save and a load, the file has the
// keyed-archive layout Python's plistlib reads (version row, class names), files of another
// version load nothing and are kept before being written over, damaged files are moved aside, and
// every change is saved.
#include "IRCEngineServices.h"
#include "KeyedArchive.h"
#include "Paths.h"
#include "PropertyList.h"
#include "PythonTools.h"
#include "QRActionManager.h"
#include "QRActionEditorOpener.h"
#include "QRServices.h"
#include "ScriptTestSupport.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A rule with every field set away from its default, and one response of each kind with every
// setting of the archive set.
QRActionPtr fullRule()
{
    // The profile ID 123456789012 is larger than a 32-bit integer can hold (4294967295 at most),
    // so a save or load that narrows it gives another number and the comparisons fail.
    auto rule = std::make_shared<QRAction>(QRAction::ChannelNotice, 123456789012LL);
    rule->setActionID(1234);
    // The text has a letter outside ASCII and an emoji that takes two QChar units, so a writer or
    // reader that handles plain ASCII or single units alone would change it.
    rule->setActionDescription(QStringLiteral("Wärning 😀"));
    rule->setIsActive(false);
    rule->setAllConditionsMustBeSatisfied(true);
    rule->setStopEvaluatingActions(true);
    // Each kind of condition gets its own operand, so a criterion stored under another one's key
    // shows up as a difference. The first one, "ali" with BeginsWith, is also read back from the
    // raw file by the Python test.
    rule->addConditionFrom(QStringLiteral("ali"), QRAction::BeginsWith);
    rule->addConditionChannel(QStringLiteral("#a, #b"), QRAction::IsIn);
    rule->addConditionMask(QStringLiteral("*@*.example.org"));
    rule->addConditionMessage(QStringLiteral("^hi"), QRAction::MatchesRegex);
    rule->setOnOffNickCondition(QStringLiteral("bob"));

    QRActionResponse r(QRActionResponse::Highlight);
    // The four components all differ, so swapped channels are noticed. QColor keeps each as a
    // 16-bit integer, which makes 0.5 come back as about 0.500008; that is why the tests compare
    // colours within 1e-4 instead of exactly.
    r.setHighlightColor(QColor::fromRgbF(1.0f, 0.5f, 0.25f, 0.75f));
    r.setHighlightStyle(QRActionResponse::UnderlineStyle);
    r.setChannelMessage(QStringLiteral("hi %nick"));
    r.setPrivateMessage(QStringLiteral("private"), QStringLiteral("carol"));
    r.setNotice(QStringLiteral("notice"), QStringLiteral("dave"));
    r.setGiveOp(true);
    r.setDeOp(true);
    r.setGiveVoice(true);
    r.setDeVoice(true);
    r.setKick(true, QStringLiteral("bye"));
    r.setBanMask(3);
    r.setIgnoreMessage(true);
    r.setSoundPath(QStringLiteral("Glass.aiff"));
    r.setScriptCode(QStringLiteral("echo %message"));
    r.setBounceDockIcon(true, 1);
    r.setNotifyWithGrowl(true);
    r.setStickyGrowlNotify(true);
    r.setSpeakVoice(QStringLiteral("Default"));
    r.setSpeakString(QStringLiteral("say it"));
    r.setAppleScriptPath(QStringLiteral("~/x.scpt"));
    rule->addResponse(r);
    rule->addResponse(QRActionResponse(QRActionResponse::StopEvaluating)); // all defaults
    return rule;
}

class QRActionsFileTest : public ScriptTest {
protected:
    // Must stay declared before path: members are initialised in order of declaration, and path is
    // built from this folder.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Actions.plist"));

    // Sorting by name puts "Actions.plist" before "Actions.plist.before-..." and
    // "Actions.plist.damaged-...", so when two files exist the tests find the one set aside at
    // index 1.
    QStringList filesBeside() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    // Rules are compared through their archive maps, since comparing the pointers would tell only
    // whether both lists hold the same objects, and a reloaded rule is a new object.
    static QList<QVariantMap> archived(const QList<QRActionPtr>& rules)
    {
        QList<QVariantMap> maps;
        for (const QRActionPtr& rule : rules)
            maps << rule->toArchiveMap();
        return maps;
    }
};

TEST_F(QRActionsFileTest, EveryFieldSurvivesSaveAndLoad)
{
    const QRActionPtr rule = fullRule();
    // A rule without a profile: std::nullopt has to come back as "no profile" and not as profile
    // 0, which the check on the second loaded rule covers.
    auto plain = std::make_shared<QRAction>(QRAction::Join, std::nullopt);
    {
        // The writer lives in its own scope, so it is gone before the reader starts and whatever
        // the reader holds came from the file.
        QRActionManager writer(path);
        writer.addAction(rule);
        writer.addAction(plain);
        EXPECT_TRUE(writer.saveActions());
    }
    QRActionManager reader(path);
    ASSERT_TRUE(reader.loadActions());
    const QList<QRActionPtr> loaded = reader.actions();
    ASSERT_EQ(loaded.size(), 2);
    // Compares every archived key at once. The checks after it read single values through the
    // getters against literals, so they do not depend on toArchiveMap for their expected values.
    EXPECT_EQ(archived(loaded), archived({rule, plain}));

    const QRAction& back = *loaded.first();
    EXPECT_EQ(back.profileID(), 123456789012LL);
    EXPECT_FALSE(loaded.at(1)->profileID());
    EXPECT_FALSE(back.conditionsAreSatisfied());
    ASSERT_EQ(back.responseList().size(), 2);
    const QRActionResponse& r = back.responseList().first();
    // A response points back to the rule that holds it. After a load that pointer must lead to the
    // loaded rule itself, for each entry of the list, and not to a temporary built on the way.
    EXPECT_EQ(r.action(), &back);
    EXPECT_EQ(back.responseList().at(1).action(), &back);
    const QColor color = r.highlightColor();
    EXPECT_NEAR(color.redF(), 1.0, 1e-4);
    EXPECT_NEAR(color.greenF(), 0.5, 1e-4);
    EXPECT_NEAR(color.blueF(), 0.25, 1e-4);
    EXPECT_NEAR(color.alphaF(), 0.75, 1e-4);
    EXPECT_TRUE(r.deVoice());
    EXPECT_EQ(r.banMask(), 3);
    EXPECT_EQ(r.bounceType(), 1);
    const QRActionResponse& defaults = back.responseList().at(1);
    // An unset colour stays an invalid QColor, which is different from black, and an unset ban
    // mask stays -1, which is different from 0. Both defaults must survive the file.
    EXPECT_FALSE(defaults.highlightColor().isValid());
    EXPECT_EQ(defaults.banMask(), -1);
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(QRActionsFileTest, TheFileIsAKeyedArchiveOfRulesAfterAVersionRow)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    QRActionManager writer(path);
    writer.addAction(fullRule());
    ASSERT_TRUE(writer.saveActions());

    // The script follows the archive by hand. Objects sit in the $objects table and refer to each
    // other by UID, whose .data is the index into it; dictionaries are two parallel lists, NS.keys
    // and NS.objects. ActionID, IsActive and BanMask are read straight from their object, while
    // ProfileID and Description go through the table. HighlightColor is a data object holding a
    // property list of its own, hence the second plistlib.loads. Type names are printed so that an
    // int and a bool cannot be mistaken for each other.
    const QByteArray out = runPython(QStringLiteral(R"PY(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f:
    a = plistlib.load(f)
objs = a["$objects"]
def cls(o):
    return objs[o["$class"].data]
def get(u):
    return objs[u.data]
root = get(a["$top"]["root"])
items = [get(u) for u in root["NS.objects"]]
head = items[0]
version = {get(k): get(v) for k, v in zip(head["NS.keys"], head["NS.objects"])}
rule = items[1]
response = get(rule["ResponseList"])["NS.objects"]
first = get(response[0])
fromc = get(get(rule["FromCriteria"])["NS.objects"][0])
fromd = {get(k): get(v) for k, v in zip(fromc["NS.keys"], fromc["NS.objects"])}
color = plistlib.loads(get(first["HighlightColor"]))
print(json.dumps({
    "archiver": a["$archiver"], "rootClass": cls(root)["$classname"], "version": version,
    "ruleClasses": cls(rule)["$classes"], "responseClass": cls(first)["$classname"],
    "actionID": [type(rule["ActionID"]).__name__, rule["ActionID"]],
    "isActive": type(rule["IsActive"]).__name__,
    "profile": get(rule["ProfileID"]),
    "description": get(rule["Description"]),
    "from": fromd,
    "responseType": first["ResponseType"],
    "banMask": first["BanMask"],
    "color": color,
    "secondHasColor": "HighlightColor" in get(response[1]),
    "keys": sorted(k for k in rule if k != "$class"),
    "responseKeys": sorted(k for k in first if k != "$class"),
}))
)PY"), {path});
    const QJsonObject found = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(found["archiver"].toString(), "NSKeyedArchiver");
    EXPECT_EQ(found["rootClass"].toString(), "NSArray");
    EXPECT_EQ(found["version"].toObject(), (QJsonObject{{"Version", "1.0"}}));
    EXPECT_EQ(found["ruleClasses"].toArray(), (QJsonArray{"QRAction", "NSObject"}));
    EXPECT_EQ(found["responseClass"].toString(), "QRActionResponse");
    EXPECT_EQ(found["actionID"].toArray(), (QJsonArray{"int", 1234}));
    EXPECT_EQ(found["isActive"].toString(), "bool");
    // Read as a double because the number does not fit an int; it is far below 2^53, so the double
    // holds it exactly.
    EXPECT_EQ(found["profile"].toDouble(), 123456789012.0);
    EXPECT_EQ(found["description"].toString(), QStringLiteral("Wärning 😀"));
    // Pins the number stored for the operator: fullRule adds "ali" with BeginsWith, and the file
    // has 5102. Renumbering that enum would change the meaning of rules already on disk. The same
    // goes for 1100, the stored type of the Highlight response.
    EXPECT_EQ(found["from"].toObject(), (QJsonObject{{"QRActionOperand", "ali"}, {"QRActionOperator", 5102}}));
    EXPECT_EQ(found["responseType"].toInt(), 1100);
    EXPECT_EQ(found["banMask"].toInt(), 3);
    // The colour is stored as four numbers in the order red, green, blue, alpha, matching the 1.0,
    // 0.5, 0.25 and 0.75 set in fullRule.
    const QJsonArray rgba = found["color"].toArray();
    ASSERT_EQ(rgba.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(rgba[i].toDouble(), (std::array{1.0, 0.5, 0.25, 0.75})[i], 1e-4);
    // The all-defaults response has no HighlightColor key at all, so an absent key is how the file
    // says that no colour is set.
    EXPECT_FALSE(found["secondHasColor"].toBool());
    // The script sorts the keys and drops $class, so the order of writing does not matter here but
    // the exact set does: a field added to or taken from the archive has to be changed in this
    // list as well.
    EXPECT_EQ(found["keys"].toArray(),
              (QJsonArray{"ActionID", "All", "ChannelCriteria", "Description", "Event", "FromCriteria", "IsActive",
                          "MaskCriteria", "MessageCriteria", "OnOffNick", "ProfileID", "ResponseList",
                          "StopEvaluatingActions"}));
    EXPECT_EQ(found["responseKeys"].toArray(),
              (QJsonArray{"AppleScriptPath", "BanMask", "Bounce", "BounceType", "ChannelMessage", "DeOp", "DeVoice",
                          "GiveOp", "GiveVoice", "GrowlNotify", "HighlightColor", "HighlightStyle", "Ignore", "Kick",
                          "KickReason", "NoticeMessage", "NoticeNick", "PrivateMessage", "PrivateNick", "ResponseType",
                          "ScriptCode", "SoundPath", "SpeakString", "SpeechVoice", "StickyGrowlNotify"}));
}

// Writes an archive whose root is a version row followed by one rule.
void writeVersioned(const QString& path, const QVariant& version)
{
    QVariantList root;
    // An invalid version writes an empty dictionary and not nothing at all, so the rule stays at
    // index 1 and the "missing" case differs from the others only by the absent key.
    root.append(version.isValid() ? QVariant(QVariantMap{{"Version", version}}) : QVariant(QVariantMap{}));
    KeyedArchive::Object rule{"QRAction", {"NSObject"}, fullRule()->toArchiveMap()};
    // The responses are emptied because the callers of this helper look only at how many rules
    // load.
    rule.fields.insert("ResponseList", QVariantList{});
    root.append(QVariant::fromValue(rule));
    // ASSERT_TRUE leaves the function with a plain return, which is why this helper has to return
    // void.
    ASSERT_TRUE(KeyedArchive::writeFile(path, root));
}

TEST_F(QRActionsFileTest, OnlyVersionOneLoadsAndOtherVersionsAreKeptBeforeAnOverwrite)
{
    // The first three rows show that the version counts by its value and not by its spelling: the
    // texts "1.0" and "1" and the number 1.0 all load. A higher version, no version and a text
    // that is no number are all turned down.
    const struct {
        const char* name;
        QVariant version;
        bool loads;
    } cases[] = {
        {"1.0", "1.0", true}, {"1 as text", "1", true}, {"1.0 as a number", 1.0, true},
        {"1.1", "1.1", false}, {"missing", QVariant(), false}, {"garbage", "one", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs an empty folder, since the checks count the files in it and an earlier
        // case may have left a second one. The folder is made again under the same name, so path
        // stays valid.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeVersioned(path, c.version);
        // The exact bytes are kept to prove two things: that loading leaves the file alone, and
        // that the copy set aside later is the file as it was before the save.
        const QByteArray before = readFile(path);
        QRActionManager manager(path);
        EXPECT_EQ(manager.loadActions(), c.loads);
        EXPECT_EQ(manager.count(), c.loads ? 1 : 0);
        EXPECT_EQ(readFile(path), before) << "loading never writes";
        // Adding a rule saves at once. This is the first write after the load, and so the moment
        // when an unread file has to be put aside.
        manager.addAction(std::make_shared<QRAction>(QRAction::Join, std::nullopt));
        const QStringList files = filesBeside();
        const QString shown = takeShown().join(u'\n');
        if (c.loads) {
            EXPECT_EQ(files, QStringList{"Actions.plist"});
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        } else {
            // The rules of the unread file are still on disk beside the new one.
            ASSERT_EQ(files.size(), 2);
            EXPECT_TRUE(files.at(1).startsWith("Actions.plist.before-")) << files.join(' ').toStdString();
            EXPECT_EQ(readFile(dir.filePath(files.at(1))), before);
            EXPECT_TRUE(shown.contains(files.at(1))) << shown.toStdString();
        }
        // A fresh manager reads what is on disk now. After a successful load that is the old rule
        // plus the new one, 2; otherwise it is the new rule alone, 1, because the rules of the
        // unread file are kept beside it and not merged. The new file always loads, so it was
        // written with the current version.
        QRActionManager reread(path);
        EXPECT_TRUE(reread.loadActions());
        EXPECT_EQ(reread.count(), c.loads ? 2 : 1);
    }
}

TEST_F(QRActionsFileTest, MissingAndEmptyFilesLoadNothingQuietly)
{
    QRActionManager manager(path);
    // The list gets a rule first, so that a load which clears the list before finding nothing to
    // read would be noticed. The addition also writes the file, which is why it is removed next.
    manager.addAction(std::make_shared<QRAction>(QRAction::Join, std::nullopt));
    QFile::remove(path);
    EXPECT_FALSE(manager.loadActions());
    EXPECT_EQ(manager.count(), 1) << "the list stays as it was";
    // A proper archive whose root array has no entries, not even a version row. It is treated like
    // a missing file: nothing loads, the list stays and no message appears.
    ASSERT_TRUE(KeyedArchive::writeFile(path, QVariantList{}));
    EXPECT_FALSE(manager.loadActions());
    EXPECT_EQ(manager.count(), 1);
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(QRActionsFileTest, ADamagedFileIsMovedAsideAndTheUserToldOnce)
{
    // Each case fails at a later stage of reading. The first is no complete property list: the
    // 8-byte header and three more bytes, 11 in all. The second is a valid property list but not a
    // keyed archive. The third is a valid archive whose root is a dictionary where an array is
    // expected.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"not an archive", PropertyList::toBinary(QVariantList{"a"}).value()},
        {"root not an array", PropertyList::toBinary(KeyedArchive::encode(QVariantMap{{"Version", "1.0"}}).value()).value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        QRActionManager manager(path);
        EXPECT_FALSE(manager.loadActions());
        EXPECT_EQ(manager.count(), 0);
        const QStringList files = filesBeside();
        // One file remains, so the damaged file was renamed and not copied; its bytes must be
        // unchanged under the new name.
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files.first().startsWith("Actions.plist.damaged-"));
        EXPECT_EQ(readFile(dir.filePath(files.first())), c.bytes);
        const QString shown = takeShown().join(u'\n');
        EXPECT_TRUE(shown.contains("cannot be read") && shown.contains(files.first())) << shown.toStdString();
        // The next change writes a fresh file; the damaged one stays where it was put.
        manager.addAction(std::make_shared<QRAction>(QRAction::Join, std::nullopt));
        EXPECT_EQ(filesBeside().size(), 2);
        // takeShown also empties the list of messages, so this shows that the save after the
        // damage was reported adds no second message.
        EXPECT_TRUE(takeShown().isEmpty());
    }
}

TEST_F(QRActionsFileTest, EntriesThatAreNotRulesAreKeptBeforeTheyAreDropped)
{
    KeyedArchive::Object rule{"QRAction", {"NSObject"}, fullRule()->toArchiveMap()};
    // The rule itself is fine but its single response is an object of another class. Loading keeps
    // the rule and drops that response, so the rule ends up with an empty response list.
    rule.fields.insert("ResponseList", QVariantList{QVariant::fromValue(KeyedArchive::Object{"Other", {"NSObject"}, {}})});
    // The text "stray" stands where a rule should be. It is skipped and the rule after it still
    // loads, which gives a count of 1 from two entries after the version row.
    ASSERT_TRUE(KeyedArchive::writeFile(path, QVariantList{QVariantMap{{"Version", "1.0"}}, "stray", QVariant::fromValue(rule)}));
    QRActionManager manager(path);
    EXPECT_TRUE(manager.loadActions());
    ASSERT_EQ(manager.count(), 1);
    EXPECT_TRUE(manager.actions().first()->responseList().isEmpty());
    EXPECT_TRUE(takeShown().join(u'\n').contains("left out"));
    // Moving the rule from 0 to 0 changes nothing in the list but still saves. That write would
    // lose the dropped entries for good, so the file as it was has to be set aside first, which
    // gives two files.
    manager.moveActionAtIndex(0, 0);
    EXPECT_EQ(filesBeside().size(), 2);
    EXPECT_TRUE(filesBeside().at(1).startsWith("Actions.plist.before-"));
}

TEST_F(QRActionsFileTest, EveryChangeIsSavedAndAFailedSaveIsShown)
{
    QRActionManager manager(path);
    const QRActionPtr rule = fullRule();
    manager.addAction(rule);
    // Reads the file with a new manager each time, so the checks see the disk and not the memory
    // of the manager under test. The result of loadActions is left alone because the callers judge
    // by the list, which may rightly be empty.
    const auto reloaded = [&] {
        QRActionManager reader(path);
        reader.loadActions();
        return reader.actions();
    };
    ASSERT_EQ(reloaded().size(), 1);

    // Switching a rule off replaces it by a copy: the listed rule itself never changes.
    manager.setActionActive(rule, true);
    const QRActionPtr copy = manager.actions().first();
    EXPECT_NE(copy, rule);
    EXPECT_FALSE(rule->isActive());
    EXPECT_TRUE(copy->isActive());
    // The expected copy is the original's map with the one key IsActive turned to true, so any
    // other field lost or changed in copying fails the comparison.
    QVariantMap expected = rule->toArchiveMap();
    expected.insert("IsActive", true);
    EXPECT_EQ(copy->toArchiveMap(), expected);
    ASSERT_EQ(copy->responseList().size(), 2);
    // The copied responses must point to the copy; pointing to the rule they were copied from
    // would tie them to one that is no longer listed.
    EXPECT_EQ(copy->responseList().first().action(), copy.get());
    EXPECT_TRUE(reloaded().first()->isActive());

    // Removal is given the copy, since that is the object in the list after the switch. The file
    // stays even when the last rule goes.
    manager.removeAction(copy);
    EXPECT_TRUE(reloaded().isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile());

    // A folder where the file should be: the save fails, says so, and the next one works.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    manager.addAction(rule);
    const QString shown = takeShown().join(u'\n');
    EXPECT_TRUE(shown.contains("could not save " + path)) << shown.toStdString();
    ASSERT_TRUE(QDir().rmdir(path));
    // The rule whose save failed is still in memory, so a plain save with no further change writes
    // it once the folder is out of the way.
    EXPECT_TRUE(manager.saveActions());
    EXPECT_EQ(reloaded().size(), 1);
}

} // namespace

namespace {

TEST_F(QRActionsFileTest, TheEditorOpensThroughItsOpenerOrTheUserIsTold)
{
    QRActionManager manager(path);
    // The manager looks up its editor through QRServices at the time of the call. With none
    // registered it tells the user instead of calling through a null pointer.
    QRServices::set<QRActionEditorOpener>(nullptr);
    manager.newAction();
    EXPECT_TRUE(takeShown().join(u'\n').contains("the action editor is not available")) << "no opener";

    // Records the rules it is asked to open. It lives on the stack of this test, so it has to be
    // unregistered before the test ends, or the service would keep a dangling pointer.
    struct Editor : QRActionEditorOpener {
        void openActionEditor(const QRActionPtr& rule) override { opened << rule; }
        QList<QRActionPtr> opened;
    } editor;
    QList<QRActionPtr>& opened = editor.opened;
    QRServices::set<QRActionEditorOpener>(&editor);
    const QRActionPtr rule = fullRule();
    manager.newAction();
    manager.editAction(rule);
    QRServices::set<QRActionEditorOpener>(nullptr);
    // A new rule is asked for with a null pointer, an edit with the rule itself; an opener
    // therefore has to accept null.
    EXPECT_EQ(opened, (QList<QRActionPtr>{nullptr, rule}));
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(QRActionsFileTest, TheSharedManagerKeepsTheDataFolderFileAndServesTheEngine)
{
    QRActionManager* shared = QRActionManager::sharedActionManager();
    ASSERT_NE(shared, nullptr);
    // Asking twice has to give the same object, because the engine and the rest of the program
    // must work on one list and one file.
    EXPECT_EQ(shared, QRActionManager::sharedActionManager());
    EXPECT_EQ(shared->filePath(), Paths::appSupportDir() + "/Actions.plist");
    QRActionManager::registerWithEngine();
    EXPECT_EQ(IRCEngineServices::actions(), shared);
    // The engine's service pointer outlives this test, so it is cleared to keep later tests from
    // running with the shared rules.
    IRCEngineServices::setActions(nullptr);
}

} // namespace
