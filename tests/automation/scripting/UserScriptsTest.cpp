// User scripts on the script thread: compiling agrees with node's own syntax check (same verdict,
// same line); loading, keys and the load/run/unload order; event, numeric and alias handlers with
// their arguments and results; idle intervals; the time limit; the commands that load, unload,
// list and run scripts.
#include "PWAppleScriptObject.h"
#include "PWComponentInstance.h"
#include "QRASManager.h"
#include "QRAppleScript.h"
#include "QStringPrinting.h"
#include "ScriptTestSupport.h"
#include "QRCommandServices.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Each test gets its own temporary folder, manager and line recorder, but the component, the
// shared parser and the idle tick belong to the whole process. A test writes a script into the
// folder, loads it through the manager, and judges it by return values and by the lines that
// quor.print and the error reports leave in shown.
class UserScriptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Scripts"));
        // The folder is neither created here nor in write(), which opens files inside it straight
        // away, so it has to exist once the manager has been constructed.
        manager = std::make_unique<QRASManager>(nullptr, folder);
        shown.start();
    }
    void TearDown() override
    {
        shown.stop();
        // The shared parser outlives the test and holds a plain pointer to the manager, so the
        // host is cleared before the manager is destroyed. In the other order a command parsed in
        // between would reach a dead object.
        QRUserParser::sharedUserParser()->setAppleScriptHost(nullptr);
        manager.reset();
        // The time limit and the idle tick are process-wide settings that several tests shorten to
        // a few milliseconds. Without these two lines a later test would run under the limits of
        // an earlier one.
        component().setTimeLimit(PWComponentInstance::DefaultTimeLimitMs);
        QRAppleScript::setIdleTickMs(1000);
    }
    static PWComponentInstance& component() { return *PWComponentInstance::sharedComponentInstance(); }

    // An existing file of the same name is replaced. The file is closed when the QFile goes out of
    // scope at the return, so the bytes are on disk before a caller loads the path. A failed open
    // is recorded as a test failure, but the path is returned all the same.
    QString write(const QString& name, const QByteArray& source)
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        return path;
    }
    bool load(const QString& path, QString* error = nullptr) { return manager->addAndExecuteASWithPath(path, error); }

    // The lines shown since the last call, waiting until one contains text when asked.
    QStringList linesContaining(const QString& text)
    {
        // take() hands the lines over, so everything seen while waiting is collected here and
        // returned, including lines before the match. Lines returned by one call are gone for the
        // next. After five seconds without a match the lines gathered so far come back, so callers
        // still have to check the content.
        QStringList all;
        waitUntil([&] {
            all += shown.take();
            return std::any_of(all.cbegin(), all.cend(), [&](const QString& l) { return l.contains(text); });
        }, 5000);
        return all;
    }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<QRASManager> manager;
    ShownLines shown;
};

// --- Compiling, next to node's own check ---------------------------------------------------------

struct SyntaxCase {
    const char* what;
    const char* source;
    // Syntax node takes that this engine does not know (it says so, on the construct's line).
    int refusedOnLine = 0;
};

const SyntaxCase SyntaxCases[] = {
    {"handlers", "function onjoin(cid, nick, chan) {\n  return 1;\n}\nfunction idle() { return 5 }\n"},
    {"missing closing brace", "function onjoin() {\n  if (true) {\n    return 1;\n}\n"},
    {"missing parenthesis on line 3", "var a = 1;\nvar b = 2;\nif (a == b {\n}\n"},
    {"sloppy with", "var o = {x: 1};\nwith (o) { x = 2; }\n"},
    {"strict with", "'use strict';\nvar o = {};\nwith (o) {}\n"},
    {"strict octal literal", "'use strict';\n\nvar n = 010;\n"},
    {"sloppy octal literal", "var m = 1;\nvar n = 010;\n", 2},
    {"strict duplicate parameters", "'use strict';\nfunction f(a, a) {}\n"},
    {"strict function duplicate parameters", "function f(a, a) { 'use strict'; }\n"},
    {"strict eval assignment", "'use strict';\nvar eval = 1;\n"},
    {"unicode names", "function grüße(ß) { return ß + 'é'; }\n"},
    {"template and arrow", "const f = (x) => `v=${x}`;\nlet g = (y) => { return y * 2; };\n"},
    {"async arrow", "const f = 1;\nlet g = async () => { await 1; };\n", 2},
    {"object spread", "var a = {x: 1};\n\nvar b = {...a};\n", 3},
    {"stray token", "function f() {\n  return 1;\n}}\n"},
    {"bad regexp flags", "var r = /a/gg;\n"},
    {"let as name in strict", "'use strict';\nlet let = 1;\n"},
};

// node's verdict on source: the line of its syntax error, 0 when it compiles; nullopt when node
// cannot be run.
std::optional<int> nodeCheck(const QString& path)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(node, {QStringLiteral("--check"), path});
    // This is false when the process could not be started as well as when it ran past 30 seconds.
    // Either way there is no verdict, which must not be mistaken for a refusal.
    if (!process.waitForFinished(30000))
        return std::nullopt;
    if (process.exitCode() == 0)
        return 0;
    // "path:LINE" opens node's report.
    const QString report = QString::fromUtf8(process.readAllStandardError());
    // The path is escaped because it holds characters such as the dot that mean something in a
    // pattern. A report without "path:LINE" gives -1, which keeps a refusal with no known line
    // apart from 0, the value for a source that compiles.
    const QRegularExpressionMatch match = QRegularExpression(QRegularExpression::escape(path) + QStringLiteral(":(\\d+)")).match(report);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST_F(UserScriptsTest, CompilingAgreesWithNodeOnEveryVerdictAndLine)
{
    // Checked once before the loop, so that a missing node skips the test, while an empty verdict
    // inside the loop means that an installed node could not be run to its end and counts as a
    // failure.
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    for (const SyntaxCase& c : SyntaxCases) {
        const QString path = write(QStringLiteral("check.js"), c.source);
        const std::optional<int> expected = nodeCheck(path);
        ASSERT_TRUE(expected.has_value()) << c.what;
        bool compiled = false;
        int number = 0;
        int line = 0;
        bool keptSource = false;
        bool noHandlers = false;
        // The script object is created, questioned and destroyed inside perform(). Only plain
        // values leave the block, through locals captured by reference. They are read right
        // afterwards, so this relies on perform() returning only when the block has finished.
        component().perform([&] {
            PWAppleScriptObject script(QString::fromUtf8(c.source));
            compiled = script.isCompiled();
            number = script.errorNumber();
            line = script.errorLine();
            // The source has to survive unchanged whether or not it compiled; the check below
            // covers both outcomes, including the non-ASCII names in the "unicode names" case.
            keptSource = script.source() == QString::fromUtf8(c.source);
            noHandlers = !script.arrayOfEventIdentifier().has_value();
        });
        EXPECT_TRUE(keptSource) << c.what;
        if (c.refusedOnLine) {
            // Node has to accept the source here. If it refused it too, the entry would no longer
            // show a difference between the two and should be compared like the others.
            EXPECT_EQ(*expected, 0) << c.what;
            EXPECT_FALSE(compiled) << c.what;
            EXPECT_EQ(number, PWAppleScriptObject::SyntaxError) << c.what;
            EXPECT_EQ(line, c.refusedOnLine) << c.what;
            continue;
        }
        EXPECT_EQ(compiled, *expected == 0) << c.what;
        if (*expected != 0) {
            EXPECT_EQ(number, PWAppleScriptObject::SyntaxError) << c.what;
            EXPECT_EQ(line, *expected) << c.what;
            EXPECT_TRUE(noHandlers) << c.what;
        }
    }
}

TEST_F(UserScriptsTest, HandlerNamesAreLowerCasedAndEventHandlersNamedByTheirCodes)
{
    std::optional<QVariantList> handlers;
    // The script has three globals, and they are told apart by kind: OnJoin is listed as the
    // string "onjoin", idle as a map with its EventClass and EventID, and the variable count is a
    // property and not a handler. That is why the handler list has exactly two entries.
    component().perform([&] {
        PWAppleScriptObject script(QStringLiteral("function OnJoin() {}\nfunction idle() {}\nvar count = 3;\n"));
        handlers = script.arrayOfEventIdentifier();
        EXPECT_TRUE(script.error().isEmpty());
        EXPECT_EQ(script.arrayOfPropertyNames(), QStringList{QStringLiteral("count")});
        EXPECT_TRUE(script.setPropertyNamed(QStringLiteral("count"), 4, false));
        // With false as the third argument an unknown name is refused and not created. The known
        // name count goes from 3 to 4, and the new value is read back from the script.
        EXPECT_FALSE(script.setPropertyNamed(QStringLiteral("missing"), 4, false));
        EXPECT_EQ(script.valueForPropertyNamed(QStringLiteral("count")), QVariant(4));
    });
    ASSERT_TRUE(handlers.has_value());
    EXPECT_TRUE(handlers->contains(QStringLiteral("onjoin")));
    EXPECT_TRUE(handlers->contains(QVariantMap{{"EventClass", 0x6d697363u}, {"EventID", 0x69646c65u}}));
    EXPECT_EQ(handlers->size(), 2);
}

// --- Loading ---------------------------------------------------------------------------------

TEST_F(UserScriptsTest, LoadingFindsTheExtensionAndKeysCompareWithoutExtensionOrCase)
{
    write(QStringLiteral("x.js"), "function onjoin() { return 1 }\n");
    // The path has no extension, and only x.js exists on disk, so the load has to find the file by
    // itself. The path as given, without the extension, is what the running list reports further
    // down.
    const QString bare = QDir(folder).filePath(QStringLiteral("x"));
    QString error;
    ASSERT_TRUE(load(bare, &error)) << error.toStdString();
    EXPECT_EQ(manager->numberOfRunningAS(), 1);
    const QString upper = QDir(folder).filePath(QStringLiteral("X.js"));
    // "X.js" and the loaded "x" are the same key once extension and case are dropped, so this
    // counts as a second load of one script. The message quotes the path the caller asked for and
    // not the one already in the list.
    EXPECT_FALSE(load(upper, &error));
    EXPECT_EQ(error, QStringLiteral("AppleScript with path '%1' already loaded.").arg(upper));
    const QString missing = QDir(folder).filePath(QStringLiteral("nothing"));
    EXPECT_FALSE(load(missing, &error));
    EXPECT_EQ(error, QStringLiteral("I cannot load the AppleScript at path '%1'.").arg(missing));
    // Bytes that are no UTF-8 are no script.
    EXPECT_FALSE(load(write(QStringLiteral("latin1.js"), "var s = '\xe9';\n"), &error));

    const QList<QRAppleScriptHost::RunningScript> running = manager->listOfRunningAS();
    // Still one entry after three refused loads: the duplicate, the missing file and the
    // undecodable one left nothing behind in the list.
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running.first().filePath, bare);
    EXPECT_EQ(manager->listOfRunningASDictionaries().first().toMap().value(QRASManager::FilePathKey).toString(), bare);

    EXPECT_FALSE(manager->removeAppleScriptWithPath(missing));
    // Removal uses the same comparison as loading, so the script loaded as "x" can be removed as
    // "X.js". Its handlers go with it, which the last check of this test confirms.
    EXPECT_TRUE(manager->removeAppleScriptWithPath(upper));
    EXPECT_EQ(manager->numberOfRunningAS(), 0);
    EXPECT_FALSE(manager->hasHandlerForEvent(QStringLiteral("OnJoin"), false));
}

TEST_F(UserScriptsTest, LoadRunsBeforeRunAndAFailedRunRemovesTheScriptWithoutItsUnload)
{
    const QString good = write(QStringLiteral("good.js"),
        "function load() { quor.print('good load') }\n"
        "function run() { quor.print('good run') }\n"
        "function unload() { quor.print('good unload') }\n");
    ASSERT_TRUE(load(good));
    // The whole list is compared, so this checks the order and also that nothing else was shown.
    // Waiting for the later of the two lines makes sure that both have arrived.
    EXPECT_EQ(linesContaining(QStringLiteral("good run")), (QStringList{"good load", "good run"}));
    EXPECT_TRUE(manager->removeAppleScriptWithPath(good));
    EXPECT_EQ(linesContaining(QStringLiteral("good unload")), QStringList{"good unload"});

    const QString bad = write(QStringLiteral("bad.js"),
        "function load() { quor.print('bad load') }\n"
        "function run() {\n  throw new Error('no luck');\n}\n"
        "function unload() { quor.print('bad unload') }\n");
    QString error;
    EXPECT_FALSE(load(bad, &error));
    EXPECT_EQ(error, QStringLiteral("AppleScript error: bad.js:3: Error: no luck"));
    EXPECT_EQ(manager->errorNumber(), PWAppleScriptObject::RuntimeError);
    EXPECT_EQ(manager->numberOfRunningAS(), 0);
    const QStringList lines = linesContaining(QStringLiteral("bad load"));
    EXPECT_TRUE(lines.contains(QStringLiteral("bad load")));
    EXPECT_FALSE(lines.contains(QStringLiteral("bad unload")));

    // A syntax error names its line.
    EXPECT_FALSE(load(write(QStringLiteral("broken.js"), "function f() {\n\n  return (;\n}\n"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("AppleScript error: broken.js:3: SyntaxError"))) << error.toStdString();
    EXPECT_EQ(manager->errorNumber(), PWAppleScriptObject::SyntaxError);

    // The last operation's error is replaced by a success.
    ASSERT_TRUE(load(good));
    // The manager keeps one error for its last operation. The good script was removed earlier, so
    // its path is free to load again, and that success resets the number to 0 and the message to
    // an empty string.
    EXPECT_EQ(manager->errorNumber(), 0);
    EXPECT_EQ(manager->errorMessage(), QString());
}

// --- Handlers ------------------------------------------------------------------------------------

TEST_F(UserScriptsTest, EventHandlersGetTheContextIdThenTheParametersAndTheLastScriptDecides)
{
    // Both scripts define onjoin, under different spellings, and both are called in load order.
    // The first answers 1 and the second 0, and the event counts as not handled because the later
    // answer wins. Only the first script has onpart, so there its 1 stands even though another
    // script was loaded after it.
    ASSERT_TRUE(load(write(QStringLiteral("first.js"),
        "function OnJoin(cid, nick, chan) { quor.print('first ' + arguments.length + ' ' + cid + ' ' + nick + ' ' + chan); return 1 }\n"
        "function onpart() { return 1 }\n")));
    ASSERT_TRUE(load(write(QStringLiteral("second.js"),
        "function onjoin(cid) { quor.print('second ' + typeof cid); return 0 }\n"
        "function onnumeric433(cid, server, code, nick) { return nick == 'taken' ? 1 : 0 }\n"
        "this['onnumeric  5'] = function () { return 1 };\n"
        "function nothing() {}\n")));

    EXPECT_TRUE(manager->hasHandlerForEvent(QStringLiteral("OnJoin"), false));
    EXPECT_FALSE(manager->hasHandlerForEvent(QStringLiteral("OnQuit"), false));
    EXPECT_FALSE(manager->executeHandler(QStringLiteral("OnJoin"), {7, QStringLiteral("irsbot"), QStringLiteral("#room")}));
    // Three parameters were passed and arguments.length says 3, so the context id is simply the
    // first of them. It arrives as a number, not as text, as the typeof in the second script
    // shows.
    EXPECT_EQ(linesContaining(QStringLiteral("second")), (QStringList{"first 3 7 irsbot #room", "second number"}));
    EXPECT_TRUE(manager->executeHandler(QStringLiteral("OnPart"), {7}));
    EXPECT_FALSE(manager->executeHandler(QStringLiteral("OnQuit"), {7}));

    EXPECT_EQ(QRASManager::rawHandlerName(QStringLiteral("433")), QStringLiteral("onnumeric433"));
    // A numeric shorter than three characters is padded on the left with spaces: "5" becomes
    // "onnumeric" followed by two spaces and the digit. Such a name cannot be written in a
    // function declaration, so the script above sets it as a property of the global object.
    EXPECT_EQ(QRASManager::rawHandlerName(QStringLiteral("5")), QStringLiteral("onnumeric  5"));
    EXPECT_TRUE(manager->executeRawHandler(QStringLiteral("433"), {7, QStringLiteral("srv"), QStringLiteral("433"), QStringLiteral("taken")}));
    // The same handler is called as in the line before, and only the nick differs: 'taken' made it
    // answer 1, 'free' makes it answer 0. The result therefore depends on the handler's answer and
    // not merely on a handler being there.
    EXPECT_FALSE(manager->executeRawHandler(QStringLiteral("433"), {7, QStringLiteral("srv"), QStringLiteral("433"), QStringLiteral("free")}));
    // A handler may have any name a global can have: the top level made this one.
    EXPECT_TRUE(manager->hasHandlerForEvent(QStringLiteral("5"), true));
    EXPECT_TRUE(manager->executeRawHandler(QStringLiteral("5"), {7}));
    EXPECT_FALSE(manager->hasHandlerForEvent(QStringLiteral("401"), true));
}

TEST_F(UserScriptsTest, AliasHandlersGetOneListAndTheirTextComesBack)
{
    // Unlike an event handler, an alias handler gets its parameters as a single array. For x and y
    // the script sees one argument that is an array, giving "1:true:x+y"; for an empty list it
    // still gets one argument, an empty array, giving "1:true:".
    ASSERT_TRUE(load(write(QStringLiteral("alias.js"),
        "function greet(args) { return arguments.length + ':' + Array.isArray(args) + ':' + args.join('+') }\n"
        "function silent(args) { }\n"
        "function fails(args) { throw new Error('bad ' + args.length) }\n")));
    QString result;
    EXPECT_TRUE(manager->executeAliasHandler(QStringLiteral("GREET"), {QStringLiteral("x"), QStringLiteral("y")}, result));
    EXPECT_EQ(result, QStringLiteral("1:true:x+y"));
    EXPECT_TRUE(manager->executeAliasHandler(QStringLiteral("greet"), {}, result));
    EXPECT_EQ(result, QStringLiteral("1:true:"));
    // A handler that returns nothing, one that throws and a name no script defines all give false.
    // The throw can be told apart by the error message, which the manager keeps with the file and
    // line.
    EXPECT_FALSE(manager->executeAliasHandler(QStringLiteral("silent"), {}, result));
    EXPECT_FALSE(manager->executeAliasHandler(QStringLiteral("fails"), {QStringLiteral("a")}, result));
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("alias.js:3: Error: bad 1"));
    EXPECT_FALSE(manager->executeAliasHandler(QStringLiteral("unknown"), {}, result));

    // The interpreter reaches them as commands and functions.
    QRUserParser* parser = QRUserParser::sharedUserParser();
    parser->setAppleScriptHost(manager.get());
    // The parser has to split the parameters at the comma before it calls the handler: a and b
    // come back joined by a plus sign. A single parameter "a,b" would have kept its comma.
    ASSERT_TRUE(parser->parseCommandBuffer(QStringLiteral("echo $greet(a,b)"), nullptr));
    EXPECT_TRUE(linesContaining(QStringLiteral("1:true:a+b")).contains(QStringLiteral("1:true:a+b")));
}

TEST_F(UserScriptsTest, ALoopingHandlerIsStoppedWithALineAndTheNextCallRuns)
{
    component().setTimeLimit(300);
    ASSERT_TRUE(load(write(QStringLiteral("loop.js"),
        "function onjoin() { while (true) {} }\nfunction onpart() { return 1 }\n")));
    // From a thread of its own, as a connection's thread calls.
    bool handled = true;
    // handled starts as true, so the false checked below must come from the call. The call returns
    // because the script is stopped after 300 ms, since the handler's loop has no end of its own.
    std::thread caller([&] { handled = manager->executeHandler(QStringLiteral("OnJoin"), {1}); });
    caller.join();
    EXPECT_FALSE(handled);
    EXPECT_EQ(manager->errorNumber(), PWAppleScriptObject::TimedOut);
    const QStringList lines = linesContaining(QStringLiteral("stopped"));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) {
        // Only the text up to the running time is compared, because the time measured varies from
        // run to run.
        return l.startsWith(QStringLiteral("Script loop.js, handler onjoin: onjoin in loop.js was stopped after running for"));
    })) << lines.join(u'\n').toStdString();
    // This handler belongs to the script that was just stopped, so stopping a call ends that call
    // only. The script stays loaded and its functions can still be called.
    EXPECT_TRUE(manager->executeHandler(QStringLiteral("OnPart"), {1}));
}

TEST_F(UserScriptsTest, ALoopInAScriptThatAHandlerRunsIsStoppedToo)
{
    component().setTimeLimit(300);
    // The handler starts the inner script with quor.command, and the test needs the shared parser
    // to know this manager for the EXECAS command to run a script.
    QRUserParser::sharedUserParser()->setAppleScriptHost(manager.get());
    ASSERT_TRUE(load(write(QStringLiteral("outer.js"),
        "function onjoin() { quor.command('EXECAS() { while (true) {} }'); quor.print('outer goes on'); return 1 }\n")));
    manager->executeHandler(QStringLiteral("OnJoin"), {1});
    const QStringList lines = linesContaining(QStringLiteral("stopped"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Error during AppleScript execution!!"))) << lines.join(u'\n').toStdString();
    // The limit of 300 ms appears in the message as 0.3 s, and the name is EXECAS because the
    // looping source has no file. The pair of lines shows that the inner script was stopped and
    // reported as a failed command.
    EXPECT_TRUE(lines.contains(QStringLiteral("EXECAS was stopped after running for 0.3 s"))) << lines.join(u'\n').toStdString();
}

TEST_F(UserScriptsTest, AHandlerThatKeepsTimingOutIsStoppedUntilTheScriptIsLoadedAgain)
{
    // A short limit and a fast tick let the idle handler run into its limit three times within a
    // fraction of a second.
    component().setTimeLimit(100);
    QRAppleScript::setIdleTickMs(5);
    const QString path = write(QStringLiteral("stuck.js"),
        "var idles = 0, joins = 0;\n"
        "function idle() { idles++; while (true) {} }\n"
        "function onjoin() { joins++; while (true) {} }\n"
        "function onpart() { return 1 }\n"
        "function counts(args) { return idles + '/' + joins }\n");
    ASSERT_TRUE(load(path));
    const QString stopped = QStringLiteral("times in a row; it is not called again until the script is loaded again");
    // The idle handler times out three times, then its timer is gone.
    QStringList lines = linesContaining(QStringLiteral("handler idle: timed out"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Script stuck.js, handler idle: timed out 3 times in a row; it is not called "
                                              "again until the script is loaded again"))) << lines.join(u'\n').toStdString();
    QString counts;
    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("counts"), {}, counts));
    // The script counts its own calls before each loop, so the counters tell how often it was
    // really entered: idle three times, onjoin not yet. They also show that a stopped call keeps
    // the changes it made to the globals.
    EXPECT_EQ(counts, QStringLiteral("3/0"));

    // An event handler likewise, called from a thread of its own as a connection's thread calls;
    // the script's other handlers go on.
    manager->setHandlerWaitMs(60000);
    // The handler has to be on offer before each of these calls and is withdrawn only after the
    // last one. Each thread is joined before the next starts, so the time-outs come one after
    // another.
    for (int call = 0; call < QRAppleScript::TimeOutsBeforeStop; ++call) {
        EXPECT_TRUE(manager->hasHandlerForEvent(QStringLiteral("OnJoin"), false)) << call;
        std::thread caller([&] { EXPECT_FALSE(manager->executeHandler(QStringLiteral("OnJoin"), {1})); });
        caller.join();
    }
    lines = linesContaining(QStringLiteral("handler onjoin: timed out"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Script stuck.js, handler onjoin: timed out 3 times in a row; it is not called "
                                              "again until the script is loaded again"))) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(manager->hasHandlerForEvent(QStringLiteral("OnJoin"), false));
    // Refused without entering the script: the counter checked at the end still says 3 for onjoin,
    // although it is asked for twice more after being withdrawn.
    EXPECT_FALSE(manager->executeHandler(QStringLiteral("OnJoin"), {1}));
    EXPECT_TRUE(manager->executeHandler(QStringLiteral("OnPart"), {1}));
    // Running the script again (as the action response does) does not call them again either.
    ASSERT_TRUE(manager->executeAppleScriptWithPath(path, nullptr));
    EXPECT_FALSE(manager->executeHandler(QStringLiteral("OnJoin"), {1}));
    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("counts"), {}, counts));
    // "3/3" shows two things about running a loaded script again: the withdrawn handlers stay
    // withdrawn, and the counters are not set back to 0. Only removing and loading the script
    // gives a fresh start.
    EXPECT_EQ(counts, QStringLiteral("3/3"));

    // Loaded anew, the script has both again.
    ASSERT_TRUE(manager->removeAppleScriptWithPath(path));
    ASSERT_TRUE(load(path));
    EXPECT_TRUE(manager->hasHandlerForEvent(QStringLiteral("OnJoin"), false));
    lines = linesContaining(QStringLiteral("handler idle: timed out"));
    // The idle handler has to time out three times once more before this line can appear, so it
    // proves that the new load started the idle calls again. The earlier notice was already taken
    // out of the recorder.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(stopped); }))
        << lines.join(u'\n').toStdString();
}

TEST_F(UserScriptsTest, ABusyScriptHoldsUpNoCallerAndTheHandlersStillGetTheEventsInOrder)
{
    component().setTimeLimit(1500);
    QRAppleScript::setIdleTickMs(5);
    ASSERT_TRUE(load(write(QStringLiteral("listener.js"),
        "function onchannelmessage(cid, from, to, text) { quor.print('heard ' + text); return 1 }\n")));
    // With the script thread free, a caller waits for the handler and learns it took the event.
    manager->setHandlerWaitMs(60000);
    bool taken = false;
    std::thread first([&] { taken = manager->executeHandler(QStringLiteral("OnChannelMessage"), {1, "a", "#c", "first"}); });
    first.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(linesContaining(QStringLiteral("heard first")).contains(QStringLiteral("heard first")));

    ASSERT_TRUE(load(write(QStringLiteral("busy.js"), "function idle() { quor.print('busy now'); while (true) {} }\n")));
    // The script prints just before it enters its loop, so once this line is seen the script
    // thread is busy. Calls made earlier might still find it free.
    ASSERT_TRUE(linesContaining(QStringLiteral("busy now")).contains(QStringLiteral("busy now")));
    // While it loops, callers go on at once (past a short wait for the first): the events count
    // as not taken.
    manager->setHandlerWaitMs(200);
    std::thread caller([&] {
        // Each call gives up after its short wait and returns false, although the handler would
        // answer 1. The false means only that no answer came in time; the event stays queued for
        // the script.
        for (int n = 1; n <= 5; ++n)
            EXPECT_FALSE(manager->executeHandler(QStringLiteral("OnChannelMessage"), {1, "a", "#c", QStringLiteral("line %1").arg(n)}))
                << n;
    });
    caller.join();
    // The handler gets every one of them, in order, once the loop has been stopped.
    QStringList lines;
    // The queued calls can run only after an idle call has been stopped at 1.5 s. Lines are
    // gathered across the polls because each take() empties the recorder, and the list is used
    // again below.
    waitUntil([&] {
        lines += shown.take();
        return lines.contains(QStringLiteral("heard line 5"));
    }, 60000);
    QStringList heard;
    // Other lines, such as "busy now" and the notices about stopped calls, come in between, so the
    // handler's lines are picked out before their order is compared.
    for (const QString& line : std::as_const(lines))
        if (line.startsWith(QStringLiteral("heard line")))
            heard << line;
    EXPECT_EQ(heard, (QStringList{"heard line 1", "heard line 2", "heard line 3", "heard line 4", "heard line 5"}))
        << lines.join(u'\n').toStdString();
    // Once the busy idle handler has been stopped, callers wait for the answer again.
    EXPECT_TRUE(waitUntil([&] {
        // The list is added to and not restarted, because the third time-out may already have been
        // among the lines taken by the wait above.
        lines += shown.take();
        return std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) { return l.startsWith(QStringLiteral("Script busy.js, handler idle: timed out 3")); });
    }, 60000)) << lines.join(u'\n').toStdString();
    // Calls whose callers have gone on are still owed to the script. The last call waits for this
    // count to reach 0 so that it meets a free script thread and can return the handler's own
    // answer.
    EXPECT_TRUE(waitUntil([&] { return manager->callsLeftBehind() == 0; }, 30000));
    manager->setHandlerWaitMs(60000);
    std::thread last([&] { taken = manager->executeHandler(QStringLiteral("OnChannelMessage"), {1, "a", "#c", "last"}); });
    last.join();
    EXPECT_TRUE(taken);
}

TEST_F(UserScriptsTest, TheIdleHandlerSetsItsIntervalAndAnythingButAPositiveNumberKeepsIt)
{
    // Each idle call answers the next value of the table; 'stop' removes the idle function.
    const QString source = QStringLiteral(
        "var answers = [3, 0, -2, 'soon', undefined, null, 2.9, {}, 'stop'];\n"
        "var calls = 0;\n"
        "function idle() { var a = answers[calls++]; if (a === 'stop') idle = undefined; return a; }\n");
    // ticks counts from the row before, while callsAfter is the total since the start. The
    // interval is the one in force after the row's ticks.
    struct Step {
        int ticks;        // ticks driven
        int callsAfter;   // idle calls made by then
        int intervalAfter;
    };
    // The interval starts at 1, so the first tick calls the handler, which answers 3. The next two
    // ticks do nothing and the third makes call 2. In row 8 the answer 2.9 is cut to 2, not
    // rounded to 3, and from then on two ticks are enough for a call.
    const Step steps[] = {
        {1, 1, 3},  // 3: every third tick from now on
        {2, 1, 3},  // two ticks: not yet
        {1, 2, 3},  // the third: called, 0 keeps 3
        {3, 3, 3},  // -2 keeps it
        {3, 4, 3},  // 'soon' keeps it
        {3, 5, 3},  // undefined keeps it
        {3, 6, 3},  // null keeps it
        {3, 7, 2},  // 2.9 counts as 2
        {2, 8, 2},  // an object keeps it
        {2, 9, 2},  // the function is gone after this call: the next call is not handled
        {2, 9, 2},  // and the timer is gone: nothing more is called
    };
    component().perform([&] {
        // The script is built directly and not loaded through the manager, so the test can drive
        // the ticks by hand and look at the interval after each group of them.
        QRAppleScript script(source);
        ASSERT_TRUE(script.executeAndReturnError());
        EXPECT_TRUE(script.hasIdleTimer());
        EXPECT_EQ(script.idleTimeout(), 1);
        int step = 0;
        for (const Step& s : steps) {
            for (int t = 0; t < s.ticks && script.hasIdleTimer(); ++t)
                script.idleASHandler();
            // Row 9 makes the ninth call, which answers 'stop' and removes the idle function, but
            // the timer is still there. It takes another full interval of two ticks until a call
            // finds no function and ends the timer. The counter stays at 9 because no script code
            // runs in that call.
            if (step == 9) {
                // One more interval: the call finds no idle function and the timer ends.
                for (int t = 0; t < 2; ++t)
                    script.idleASHandler();
                EXPECT_FALSE(script.hasIdleTimer());
            }
            EXPECT_EQ(script.valueForPropertyNamed(QStringLiteral("calls")).toInt(), s.callsAfter) << "step " << step;
            EXPECT_EQ(script.idleTimeout(), s.intervalAfter) << "step " << step;
            ++step;
        }
    });
}

TEST_F(UserScriptsTest, TheIdleTimerKeepsCallingALoadedScript)
{
    QRAppleScript::setIdleTickMs(5);
    // Returning 1 keeps the handler on every tick, and the line is printed on the third call only.
    // Seeing it therefore means that the timer went on after the first call, with nobody driving
    // the ticks.
    ASSERT_TRUE(load(write(QStringLiteral("ticker.js"),
        "var calls = 0;\nfunction idle() { calls++; if (calls == 3) quor.print('idle three'); return 1 }\n")));
    EXPECT_TRUE(linesContaining(QStringLiteral("idle three")).contains(QStringLiteral("idle three")));
    // A script without an idle function has no timer to run.
    ASSERT_TRUE(load(write(QStringLiteral("still.js"), "function onjoin() {}\n")));
}

// --- Commands ------------------------------------------------------------------------------------

class UserScriptCommandsTest : public UserScriptsTest {
protected:
    void SetUp() override
    {
        // The base class has to run first because it creates the manager that the parser is given
        // here. Its TearDown clears the pointer again, so this class needs none of its own.
        UserScriptsTest::SetUp();
        QRUserParser::sharedUserParser()->setAppleScriptHost(manager.get());
    }
    // The result says whether the command line could be parsed, not whether the script worked.
    // RUNAS with a missing script still gives true and reports through a shown line, while a
    // malformed EXECAS gives false.
    bool run(const QString& line) { return QRUserParser::sharedUserParser()->parseCommandBuffer(line, nullptr); }
};

TEST_F(UserScriptCommandsTest, LoadasTakesABareNameFromTheFolderAndUnloadasAndTheListFollow)
{
    write(QStringLiteral("hello.js"), "function run() { quor.print('hello ran') }\n");
    ASSERT_TRUE(run(QStringLiteral("LOADAS hello")));
    EXPECT_TRUE(linesContaining(QStringLiteral("hello ran")).contains(QStringLiteral("hello ran")));
    EXPECT_EQ(manager->numberOfRunningAS(), 1);
    // The same script as before, this time named with its extension. It is refused as already
    // loaded, and the message carries the path with ".js" because it repeats what was asked for.
    ASSERT_TRUE(run(QStringLiteral("LOADAS hello.js")));
    const QString key = QDir(folder).filePath(QStringLiteral("hello"));
    EXPECT_TRUE(linesContaining(QStringLiteral("already loaded")).contains(
        QStringLiteral("AppleScript with path '%1.js' already loaded.").arg(key)));
    ASSERT_TRUE(run(QStringLiteral("LOADAS -L")));
    const QStringList listing = linesContaining(QStringLiteral("End of AppleScript list"));
    EXPECT_TRUE(std::any_of(listing.cbegin(), listing.cend(), [&](const QString& l) { return l.contains(key); }))
        << listing.join(u'\n').toStdString();
    ASSERT_TRUE(run(QStringLiteral("RUNAS nothing-here")));
    EXPECT_FALSE(linesContaining(QStringLiteral("cannot load")).filter(QStringLiteral("I cannot load the AppleScript")).isEmpty());
    // The name goes through the same comparison as a path, so capitals and a missing extension
    // still find hello.js.
    ASSERT_TRUE(run(QStringLiteral("UNLOADAS HELLO")));
    EXPECT_EQ(manager->numberOfRunningAS(), 0);
}

TEST_F(UserScriptCommandsTest, WithoutAPathAFilePanelInTheFolderAsksAndThePickIsLoadedOrUnloaded)
{
    FilePanelStandIn panel;
    QRCommandServices::setShared(&panel);
    const std::shared_ptr<void> unregister(nullptr, [](void*) { QRCommandServices::setShared(nullptr); });
    const QString picked = write(QStringLiteral("picked.js"), "function run() { quor.print('picked ran') }\n");

    ASSERT_TRUE(run(QStringLiteral("LOADAS")));
    ASSERT_EQ(panel.opened, 1);
    EXPECT_EQ(panel.fileKind, FilePanelStandIn::FilePanel::Open);
    EXPECT_EQ(panel.fileTitle, QStringLiteral("Load a Script"));
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, which would make two spellings of one folder unequal.
    EXPECT_EQ(QDir(panel.fileDirectory).canonicalPath(), QDir(folder).canonicalPath());
    EXPECT_EQ(manager->numberOfRunningAS(), 0); // nothing runs before the pick
    // This plays the user's pick: the command has long returned, and the script is loaded only
    // now, by what the command left with the panel.
    panel.fileChosen(picked);
    EXPECT_TRUE(linesContaining(QStringLiteral("picked ran")).contains(QStringLiteral("picked ran")));
    EXPECT_EQ(manager->numberOfRunningAS(), 1);

    // A pick that cannot load says why.
    const QString broken = write(QStringLiteral("broken.js"), "function run( {\n");
    ASSERT_TRUE(run(QStringLiteral("RUNAS")));
    ASSERT_EQ(panel.opened, 2);
    panel.fileChosen(broken);
    EXPECT_FALSE(linesContaining(QStringLiteral("broken")).filter(QStringLiteral("broken")).isEmpty());
    // The failed pick leaves the count at 1, which is the script picked before.
    EXPECT_EQ(manager->numberOfRunningAS(), 1);

    // Cancelled: the panel never answers, and nothing changes.
    ASSERT_TRUE(run(QStringLiteral("UNLOADAS")));
    ASSERT_EQ(panel.opened, 3);
    EXPECT_EQ(panel.fileTitle, QStringLiteral("Unload a Script"));
    EXPECT_EQ(manager->numberOfRunningAS(), 1);
    // Picked: the script is unloaded.
    panel.fileChosen(picked);
    EXPECT_EQ(manager->numberOfRunningAS(), 0);

    // -L still lists instead of asking.
    ASSERT_TRUE(run(QStringLiteral("LOADAS -L")));
    EXPECT_EQ(panel.opened, 3);

    // Without a panel to open, the command says what is missing.
    QRCommandServices::setShared(nullptr);
    // Throws away the lines of the listing above, so that the wait below looks only at what the
    // next command shows.
    shown.take();
    ASSERT_TRUE(run(QStringLiteral("LOADAS")));
    EXPECT_FALSE(linesContaining(QStringLiteral("Missing script path")).filter(QStringLiteral("no file panel")).isEmpty());
}

TEST_F(UserScriptCommandsTest, ARelativePathStaysInsideTheScriptsFolder)
{
    write(QStringLiteral("inside.js"), "function run() { quor.print('inside ran') }\n");
    // The file lies one level above the scripts folder, so "../outside" would name a script that
    // really exists. A refusal is then due to the rule about the folder and not to a missing file.
    QFile outside(dir.filePath(QStringLiteral("outside.js"))); // beside the scripts folder
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("function run() { quor.print('outside ran') }\n");
    outside.close();
    // The three paths leave the folder in different ways. In the second, "sub/.." leads back to
    // the scripts folder and the next ".." goes one level above it, so looking only at the start
    // of the path would not be enough.
    for (const char* line : {"LOADAS ../outside", "LOADAS sub/../../outside.js", "RUNAS ./../outside"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(run(QString::fromUtf8(line)));
        const QStringList lines = linesContaining(QStringLiteral("leads out of the scripts folder"));
        EXPECT_FALSE(lines.filter(QStringLiteral("leads out of the scripts folder")).isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_EQ(manager->numberOfRunningAS(), 0);
    }
    // Dots that stay inside are fine, and so is the same file named by its full path.
    ASSERT_TRUE(run(QStringLiteral("LOADAS sub/../inside")));
    EXPECT_TRUE(linesContaining(QStringLiteral("inside ran")).contains(QStringLiteral("inside ran")));
    ASSERT_TRUE(run(QStringLiteral("LOADAS ") + outside.fileName()));
    EXPECT_TRUE(linesContaining(QStringLiteral("outside ran")).contains(QStringLiteral("outside ran")));
    // The two successful loads and nothing else: the rule holds for relative paths, and the file
    // refused three times above is accepted by its full path.
    EXPECT_EQ(manager->numberOfRunningAS(), 2);
}

TEST_F(UserScriptCommandsTest, ExecasReturnsTheResultAndSaysWhatWentWrong)
{
    // The block runs to its matching brace, whatever the braces of the source between.
    ASSERT_TRUE(run(QStringLiteral("EXECAS() { function run() { var o = {a: {b: 2}}; quor.print('nested ' + o.a.b) } }")));
    EXPECT_TRUE(linesContaining(QStringLiteral("nested")).contains(QStringLiteral("nested 2")));
    // The result is the command's return value.
    ASSERT_TRUE(run(QStringLiteral("echo got ${ EXECAS() { ['x', 'y'].join('-') } }")));
    EXPECT_TRUE(linesContaining(QStringLiteral("got")).contains(QStringLiteral("got x-y")));
    // The braces are balanced, so the command itself is well formed and gives true. The fault lies
    // in the script and is found only when it is compiled.
    ASSERT_TRUE(run(QStringLiteral("EXECAS() { function run() {\n return (; } }")));
    const QStringList compile = linesContaining(QStringLiteral("compiling"));
    EXPECT_TRUE(compile.contains(QStringLiteral("Error during source compiling!!"))) << compile.join(u'\n').toStdString();
    ASSERT_TRUE(run(QStringLiteral("EXECAS() { throw new Error('nope') }")));
    const QStringList failed = linesContaining(QStringLiteral("nope"));
    EXPECT_TRUE(failed.contains(QStringLiteral("Error during AppleScript execution!!"))) << failed.join(u'\n').toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("EXECAS:1: Error: nope"))) << failed.join(u'\n').toStdString();
    // Such a script is never in the list.
    EXPECT_EQ(manager->numberOfRunningAS(), 0);
    // These four are refused as commands: no parentheses, something inside them, no block, and a
    // block in which two braces open but only one closes.
    EXPECT_FALSE(run(QStringLiteral("EXECAS { 1 }")));
    EXPECT_FALSE(run(QStringLiteral("EXECAS(x) { 1 }")));
    EXPECT_FALSE(run(QStringLiteral("EXECAS() 1")));
    EXPECT_FALSE(run(QStringLiteral("EXECAS() { function run() { return 1 }")));
}

} // namespace
