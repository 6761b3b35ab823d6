// The object model and the commands as user scripts reach them through "quor": the same elements,
// order and selectors the model gives outside callers; a value set to what it is sends nothing;
// the model's errors are thrown into the script; a script line run by a script that calls another
// script's handler comes back, whether the first handler was called on the main thread or
// another one.
#include "CommandWireFixture.h"
#include "PWScriptModelBridge.h"
#include "QRASManager.h"
#include "QRNotifyList.h"
#include "QRScriptObjectModel.h"
#include "QRUserParser.h"
#include "QStringPrinting.h"
#include "TestWait.h"
#include "UserScriptFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Connects user scripts to a test connection. The bridge gives them the object model over the
// fixture's controller, the manager loads and calls their handlers, and the user parser needs the
// manager as its host so that a script line can reach a handler. All three links are made in SetUp
// and undone in TearDown.
class ScriptGlobalsTest : public CommandWireFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the steps after it rely on the fixture it prepares. The
        // scripts folder lies inside the temporary folder, which keeps the test away from the
        // user's own scripts.
        CommandWireFixture::SetUp();
        PWScriptModelBridge::setRegistry(&controller);
        manager = std::make_unique<QRASManager>(nullptr, dir.filePath(QStringLiteral("Scripts")));
        QRUserParser::sharedUserParser()->setAppleScriptHost(manager.get());
    }
    void TearDown() override
    {
        // Undone in reverse: the parser holds a plain pointer to the manager, so it has to let go
        // before the manager is destroyed, and the registry is withdrawn before the base takes the
        // connection down.
        QRUserParser::sharedUserParser()->setAppleScriptHost(nullptr);
        manager.reset();
        PWScriptModelBridge::setRegistry(nullptr);
        CommandWireFixture::TearDown();
    }

    void load(const QString& name, const QByteArray& source) { loadUserScript(*manager, name, source); }
    // What a script's handler answers, called as a script line calls it (on this, the main thread).
    QString call(const QString& handler, const QStringList& args = {})
    {
        QString answer;
        // EXPECT_TRUE and not ASSERT_TRUE, because ASSERT_TRUE cannot be used in a function that
        // returns a value. If no handler takes the call, the name is printed and the answer is
        // returned as it stands.
        EXPECT_TRUE(manager->executeAliasHandler(handler, args, answer)) << handler.toStdString();
        return answer;
    }
    QJsonObject callJson(const QString& handler, const QStringList& args = {})
    {
        // An answer that is not JSON gives an empty object, so a failed handler shows up as
        // missing values; the first test checks for that before going on.
        return QJsonDocument::fromJson(call(handler, args).toUtf8()).object();
    }

    // Declared before the manager, so it is destroyed after it and the folder outlives the object
    // that uses it.
    QTemporaryDir dir;
    std::unique_ptr<QRASManager> manager;
    // The same model queried directly from C++, as an outside caller would. Its answers serve as
    // the expected values for what scripts see.
    QRScriptObjectModel model{&controller};
};

// One script with a handler for each group of checks. The handlers collect their findings and
// return them as JSON text, because a handler's answer is a string. The helper thrown runs a piece
// of work and gives the message of the error it throws, or an empty string when it throws none, so
// errors can be compared like any other value.
const QByteArray ScriptGlobalsSource = R"JS(
function probe(args) {
    const app = quor.application;
    const connection = app.connections[0];
    const channels = connection.channels;
    const names = (list) => Array.from(list).map((o) => o.name);
    const thrown = (work) => { try { work(); return ''; } catch (e) { return String(e.message); } };
    return JSON.stringify({
        connections: names(app.connections),
        connectionCount: app.connections.length,
        channels: names(channels),
        channelCount: channels.length,
        first: channels[0].name,
        last: channels[-1].name,
        beyond: channels[3] === undefined && channels[-4] === undefined,
        named: channels.named('#B').name,
        namedNothing: channels.named('#nope') === undefined,
        byId: channels.withId(channels[-1].uniqueID).name,
        users: names(channels.named('#a').users),
        type: connection.appleScriptContextType,
        nick: connection.appleScriptNick,
        contextAfterConnection: app.contexts.after(connection).name,
        connectionAfter: app.connections.after(0) === undefined,
        described: JSON.parse(JSON.stringify(channels[1])),
        unknownKey: thrown(() => connection.noSuchKey),
        setNothing: thrown(() => { channels[0].users[0].nickuserhost = 'x'; }),
        wrongSelector: thrown(() => channels.before(0)),
        wrongTarget: thrown(() => quor.send('hi', {})),
    });
}
function notify(args) {
    const thrown = (work) => { try { work(); return ''; } catch (e) { return String(e.message); } };
    const list = quor.application.notifies;
    const count = list.length;
    list.insert('watched');
    const entry = list.named('watched');
    entry.masks = ['*@a.example'];
    entry.masks.insert('*@b.example', 0);
    const seen = {
        added: list.length - count,
        masks: Array.from(entry.masks),
        first: entry.masks[0], last: entry.masks[-1], beyond: entry.masks[2] === undefined,
        named: entry.masks.named('*@a.example'), namedNothing: entry.masks.named('*@x') === undefined,
        twice: thrown(() => entry.masks.insert('*@b.example')),
        assignList: thrown(() => { entry.masks.length = 0; }),
    };
    entry.masks.remove(-1);
    seen.removed = Array.from(entry.masks);
    list.remove(Array.from(list).findIndex((n) => n.name === 'watched'));
    seen.left = list.length - count;
    return JSON.stringify(seen);
}
function setnick(args) { quor.application.connections[0].appleScriptNick = args[0]; return 'set'; }
function away(args) {
    const connection = quor.application.connections[0];
    connection.appleScriptAwayMessage = 'lunch';
    connection.appleScriptAway = true;
    connection.appleScriptAway = true;
    return 'away';
}
function say(args) {
    const channel = quor.application.connections[0].channels.named(args[0]);
    return String(quor.send(args.slice(1).join(' '), channel)) + String(quor.sendMe('waves', channel));
}
function commands(args) {
    return JSON.stringify({
        nick: quor.extractNick('bob!b@host.example'),
        user: quor.extractUser('bob!b@host.example'),
        host: quor.extractHost('bob!b@host.example'),
        matchA: quor.match('abc', 'a*'), matchX: quor.match('abc', 'x*'),
        setNumeric: quor.setGlobal('5', 'no'), set: quor.setGlobal('Abc', 42), get: quor.getGlobal('Abc'),
        script: quor.doScript('/return %Abc'),
        meToConnection: quor.sendMe('waves', quor.application.connections[0]),
        crypt: (() => { try { quor.crypt('text', 'nope', 'key', true); return ''; } catch (e) { return e.message; } })(),
    });
}
)JS";

} // namespace

TEST_F(ScriptGlobalsTest, ScriptsSeeTheModelsElementsInItsOrderAndItsErrorsAreThrown)
{
    for (const char* name : {"#a", "#b", "#c"})
        ASSERT_TRUE(joinChannel(QString::fromLatin1(name)));
    load(QStringLiteral("model.js"), ScriptGlobalsSource);
    const QJsonObject seen = callJson(QStringLiteral("probe"));
    ASSERT_FALSE(seen.isEmpty());

    // What outside callers get from the model itself.
    QString error;
    const QStringList connection{QStringLiteral("connections"), QStringLiteral("0")};
    QStringList channelNames;
    for (const QVariant& item : model.value(connection, QStringLiteral("channels"), &error).value_or(QVariant()).toList())
        channelNames << item.toMap().value(QStringLiteral("name")).toString();
    // Guards the comparisons below: a failed query turns into an empty list through value_or, and
    // two empty lists would otherwise count as equal.
    ASSERT_EQ(channelNames.size(), 3);
    QStringList userNames;
    // "name:#a" picks an element by name in a path, as "0" picks one by position; scripts write
    // the same thing as channels.named('#a').
    for (const QVariant& item : model.value(connection + QStringList{QStringLiteral("channels"), QStringLiteral("name:#a")},
                                            QStringLiteral("users"), &error).value_or(QVariant()).toList())
        userNames << item.toMap().value(QStringLiteral("name")).toString();

    EXPECT_EQ(seen.value(QStringLiteral("connections")).toVariant().toStringList(), QStringList{session->contextName()});
    EXPECT_EQ(seen.value(QStringLiteral("connectionCount")).toInt(), 1);
    EXPECT_EQ(seen.value(QStringLiteral("channels")).toVariant().toStringList(), channelNames);
    EXPECT_EQ(seen.value(QStringLiteral("channelCount")).toInt(), 3);
    EXPECT_EQ(seen.value(QStringLiteral("first")).toString(), channelNames.first());
    EXPECT_EQ(seen.value(QStringLiteral("last")).toString(), channelNames.last());
    // With three channels the valid indexes run from 0 to 2 and from -1 back to -3, so 3 and -4
    // both have to give undefined instead of an error.
    EXPECT_TRUE(seen.value(QStringLiteral("beyond")).toBool());
    // The script asked for '#B', so names are matched without regard to case and the channel's own
    // spelling comes back.
    EXPECT_EQ(seen.value(QStringLiteral("named")).toString(), QStringLiteral("#b"));
    EXPECT_TRUE(seen.value(QStringLiteral("namedNothing")).toBool());
    EXPECT_EQ(seen.value(QStringLiteral("byId")).toString(), channelNames.last());
    EXPECT_EQ(seen.value(QStringLiteral("users")).toVariant().toStringList(), userNames);
    EXPECT_EQ(seen.value(QStringLiteral("type")).toVariant().toUInt(), QRScriptObjectModel::ContextTypeConnection);
    EXPECT_EQ(seen.value(QStringLiteral("nick")).toString(), QStringLiteral("quorbot"));
    // The script's contexts.after(connection) and the model's "after:connections:0" must name the
    // same element. The expected value comes from the model, so the test fixes no order of its
    // own.
    EXPECT_EQ(seen.value(QStringLiteral("contextAfterConnection")).toString(),
              model.value({QStringLiteral("contexts"), QStringLiteral("after:connections:0")}, QStringLiteral("name"), &error)
                  .value_or(QVariant()).toString());
    // There is a single connection, so nothing follows the one at position 0 and the answer is
    // undefined, not an error.
    EXPECT_TRUE(seen.value(QStringLiteral("connectionAfter")).toBool());
    // JSON.stringify on a model object gives its description, with its class and name, so scripts
    // can print an element. The one described is channels[1], the middle one.
    const QJsonObject described = seen.value(QStringLiteral("described")).toObject();
    EXPECT_EQ(described.value(QStringLiteral("class")).toString(), QStringLiteral("channel"));
    EXPECT_EQ(described.value(QStringLiteral("name")).toString(), channelNames.at(1));
    // The model's message reaches the script word for word as the text of the thrown error, so
    // changing the wording in the model means changing it here.
    EXPECT_EQ(seen.value(QStringLiteral("unknownKey")).toString(), QStringLiteral("No key \"noSuchKey\" here"));
    EXPECT_EQ(seen.value(QStringLiteral("setNothing")).toString(), QStringLiteral("\"nickuserhost\" cannot be set here"));
    EXPECT_EQ(seen.value(QStringLiteral("wrongSelector")).toString(),
              QStringLiteral("Only connections and contexts are counted before and after"));
    // The script passed a plain {} as the target. Only objects that come from quor.application are
    // taken, and anything else is refused before a message is sent.
    EXPECT_EQ(seen.value(QStringLiteral("wrongTarget")).toString(), QStringLiteral("The target is not an object of quor.application"));
}

TEST_F(ScriptGlobalsTest, NotifyEntriesAndTheirMasksAreListsThatInsertAndRemove)
{
    load(QStringLiteral("model.js"), ScriptGlobalsSource);
    const QJsonObject seen = callJson(QStringLiteral("notify"));
    // Counted as a difference from the length at the start, so entries already in the shared list
    // do not matter.
    EXPECT_EQ(seen.value(QStringLiteral("added")).toInt(), 1);
    // The masks were set to one entry, '*@a.example', and '*@b.example' was then inserted at
    // position 0, so it comes first. Both changes act on the entry itself through entry.masks and
    // not on a detached copy.
    EXPECT_EQ(seen.value(QStringLiteral("masks")).toVariant().toStringList(), (QStringList{QStringLiteral("*@b.example"), QStringLiteral("*@a.example")}));
    EXPECT_EQ(seen.value(QStringLiteral("first")).toString(), QStringLiteral("*@b.example"));
    EXPECT_EQ(seen.value(QStringLiteral("last")).toString(), QStringLiteral("*@a.example"));
    EXPECT_TRUE(seen.value(QStringLiteral("beyond")).toBool());
    EXPECT_EQ(seen.value(QStringLiteral("named")).toString(), QStringLiteral("*@a.example"));
    EXPECT_TRUE(seen.value(QStringLiteral("namedNothing")).toBool());
    EXPECT_EQ(seen.value(QStringLiteral("twice")).toString(),
              QStringLiteral("The mask is empty, already there, or the position is beyond the end"));
    // Only the fact that setting the length throws is checked, not the text of the error.
    EXPECT_FALSE(seen.value(QStringLiteral("assignList")).toString().isEmpty());
    // remove(-1) counts from the end like the indexes do, so of b and a it takes away a.
    EXPECT_EQ(seen.value(QStringLiteral("removed")).toVariant().toStringList(), QStringList{QStringLiteral("*@b.example")});
    EXPECT_EQ(seen.value(QStringLiteral("left")).toInt(), 0);
    // The script's removal must reach the program's own notify list. This also leaves the shared
    // list without the entry for the tests that follow.
    EXPECT_EQ(QRNotifyList::sharedNotifyList()->notifyWithNick(QStringLiteral("watched")), nullptr);
}

TEST_F(ScriptGlobalsTest, SettingsAndSendsReachTheWireOnceAndTheCommandsAnswerAsForOutsideCallers)
{
    ASSERT_TRUE(joinChannel(QStringLiteral("#a")));
    load(QStringLiteral("model.js"), ScriptGlobalsSource);
    // The nick already is "quorbot", so setting it again must send nothing, while the next line
    // with a new nick sends exactly one NICK.
    EXPECT_EQ(wireDuring([&] { call(QStringLiteral("setnick"), {QStringLiteral("quorbot")}); }), QList<QByteArray>{});
    EXPECT_EQ(wireDuring([&] { call(QStringLiteral("setnick"), {QStringLiteral("other")}); }), QList<QByteArray>{"NICK other"});
    // Away asked for twice, before the server answered: one AWAY.
    EXPECT_EQ(wireDuring([&] { call(QStringLiteral("away")); }), QList<QByteArray>{"AWAY :lunch"});
    // The answer "11" is two results written side by side, 1 from send and 1 from sendMe. The
    // words after the channel are joined again with spaces, and sendMe wraps its text as a CTCP
    // ACTION between two \001 characters.
    EXPECT_EQ(wireDuring([&] { EXPECT_EQ(call(QStringLiteral("say"), {QStringLiteral("#a"), QStringLiteral("hello"), QStringLiteral("there")}), QStringLiteral("11")); }),
              (QList<QByteArray>{"PRIVMSG #a :hello there", "PRIVMSG #a :\001ACTION waves\001"}));

    const QJsonObject answers = callJson(QStringLiteral("commands"));
    EXPECT_EQ(answers.value(QStringLiteral("nick")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(answers.value(QStringLiteral("user")).toString(), QStringLiteral("b"));
    EXPECT_EQ(answers.value(QStringLiteral("host")).toString(), QStringLiteral("host.example"));
    EXPECT_EQ(answers.value(QStringLiteral("matchA")).toInt(), 1);
    EXPECT_EQ(answers.value(QStringLiteral("matchX")).toInt(), 0);
    // A variable name that is a number is refused with an empty answer. "Abc" is accepted, and the
    // number 42 given by the script comes back as text.
    EXPECT_EQ(answers.value(QStringLiteral("setNumeric")).toString(), QString());
    EXPECT_EQ(answers.value(QStringLiteral("set")).toString(), QStringLiteral("42"));
    EXPECT_EQ(answers.value(QStringLiteral("get")).toString(), QStringLiteral("42"));
    // The script line sees the variable that setGlobal stored: %Abc is replaced by 42, and /return
    // hands that back as the result of doScript.
    EXPECT_EQ(answers.value(QStringLiteral("script")).toString(), QStringLiteral("42"));
    // An action needs someone to receive it, and a connection is no such target, so the answer is
    // 0 where a channel gave 1.
    EXPECT_EQ(answers.value(QStringLiteral("meToConnection")).toInt(), 0);
    EXPECT_EQ(answers.value(QStringLiteral("crypt")).toString(), QStringLiteral("Unknown engine type \"nope\""));
}

TEST_F(ScriptGlobalsTest, AScriptLineThatCallsAnotherScriptsHandlerComesBackFromAnyThread)
{
    // outer runs a script line on the main thread; that line calls inner, a handler of another
    // script, which runs on the script thread while outer's call is still waiting there.
    load(QStringLiteral("inner.js"), "function inner(args) { return 'inner:' + args.join(','); }\n");
    // For the arguments a and b the line run is "inner a b". inner joins them to "inner:a,b",
    // outer puts that in brackets, and the number of connections, 1, is added at the end to show
    // that the model still answers after the nested call.
    load(QStringLiteral("outer.js"),
         "function outer(args) {\n"
         "  return 'outer(' + quor.doScript('inner ' + args.join(' ')) + ')' + quor.application.connections.length;\n"
         "}\n");
    EXPECT_EQ(call(QStringLiteral("outer"), {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("outer(inner:a,b)1"));

    // From a thread of its own (as a connection's thread calls handlers), while this one handles events.
    QString answer;
    // Set after the handler has returned, so the main thread can wait for the end of the call
    // without touching answer while the other thread may still write it.
    std::atomic<bool> done{false};
    std::thread caller([&] {
        manager->executeAliasHandler(QStringLiteral("outer"), {QStringLiteral("c")}, answer);
        done.store(true);
    });
    // The main thread has to keep handling events here, because the script line inside outer runs
    // on it. Joining at once would block both threads: the caller waiting for the line, and this
    // one waiting for the caller.
    const bool returned = waitUntil([&] { return done.load(); }, 20000);
    caller.join();
    EXPECT_TRUE(returned);
    // Read after the join, which makes the other thread's write to answer visible here without a
    // lock.
    EXPECT_EQ(answer, QStringLiteral("outer(inner:c)1"));
}
