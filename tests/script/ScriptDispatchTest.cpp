// Dispatch of a statement: built-in names in any case, dotted built-ins and plug-in prefixes, the -R
// switch, the table of every command name with its usage text, and the check that every row of the
// table has its handler.
#include "QRError.h"
#include "ScriptTestSupport.h"
#include "QRCommandGroups.h"

namespace {

// A plug-in with the prefix "DCC" whose only command is SEND, and the prefix "TOOL" with none.
class FakePlugins : public QRScriptPluginHost {
public:
    bool hasCommandPrefix(const QString& prefix) const override
    {
        return prefix.compare("dcc", Qt::CaseInsensitive) == 0 || prefix.compare("tool", Qt::CaseInsensitive) == 0;
    }
    // The name is compared exactly while the prefix is not: the script writes dcc.send, so this
    // matches only because the dispatcher hands over the name in upper case.
    bool hasCommand(const QString& prefix, const QString& name) const override
    {
        return prefix.compare("dcc", Qt::CaseInsensitive) == 0 && name == "SEND";
    }
    // Reads the rest of the statement through the parser, as a real command would, and records
    // what it got. From "-x=1 nick file" the switch is taken out, so the entry is "SEND:nick
    // file:1"; a "-" at the end would mean that no -x was given.
    bool runCommand(const QString&, const QString& name, QRCommand& frame) override
    {
        QString rest;
        QRUserParser::sharedUserParser()->parseCmdFinalPart(frame, rest);
        ran.append(name + ":" + rest + ":" + frame.switchWithName("X").value_or("-"));
        return true;
    }
    // The fake claims no functions, so only the dispatch of commands can reach it.
    bool hasFunctionPrefix(const QString&) const override { return false; }
    bool hasFunction(const QString&, const QString&) const override { return false; }
    bool runFunction(const QString&, const QString&, QRCommand&, const QStringList&, QString&) override { return false; }
    QStringList ran;
};

// The warning names the command in lower case however the script wrote it. It is a warning and not
// an error, so all three statements run.
TEST_F(ScriptTest, CommandNamesIgnoreCase)
{
    const QStringList shown = run("join #a; JOIN #b; JoIn #c");
    ASSERT_EQ(shown.size(), 3);
    for (const QString& line : shown)
        EXPECT_EQ(line, "[parser warning in 'join'] : Invalid irc connection");
}

TEST_F(ScriptTest, DottedBuiltinsUnlessAPluginTakesThePrefix)
{
    // With no plug-in host set, the built-in command runs and gets as far as asking for a
    // connection.
    EXPECT_EQ(run("dcc.audiostream -s nick"),
              QStringList{"[parser warning in 'dcc.audiostream'] : If you don't pass -c or -n, you need a valid IRC connection"});
    FakePlugins plugins;
    parser().setPluginHost(&plugins);
    // Now the host claims the prefix DCC, and its SEND is run in place of the built-in DCC.SEND.
    EXPECT_EQ(run("dcc.send -x=1 nick file"), QStringList{});
    EXPECT_EQ(plugins.ran, QStringList{"SEND:nick file:1"});
    // A claimed prefix without the command has an error of its own, not the one for an unknown
    // command. The detail keeps the names as the script wrote them.
    auto missing = runFrame("tool.run x");
    EXPECT_EQ(missing->errorCode(), QRError::NoSuchPluginCommand);
    EXPECT_EQ(missing->errorDetail(), "Plugin 'tool', Command 'run'");
    // The host is a local object and the parser outlives it, so it is taken out before the test
    // ends.
    parser().setPluginHost(nullptr);
    takeShown();
}

TEST_F(ScriptTest, UnknownRebindingRunsInTheFramesOwnContext)
{
    // An -r value that matches nothing is no error: the switch is dropped, the echo runs with the
    // frame's own context, which is null here, and the next statement follows as usual.
    auto frame = runFrame("echo -r=999999 here; echo there");
    EXPECT_TRUE(lastResult);
    EXPECT_EQ(frame->context(), nullptr);
    EXPECT_EQ(takeShown(), (QStringList{"here", "there"}));
}

TEST(ScriptCommandTable, EveryNameHasARowAndHelpKnowsItsText)
{
    const QRCommandTable& table = QRUserParser::sharedUserParser()->commandTable();
    // Names sharing a handler.
    EXPECT_EQ(table.commandWithName("bye")->handlerName, table.commandWithName("QUIT")->handlerName);
    // The context name is what warnings and call stacks show, and it may differ from the command's
    // own name: PART appears there as leave, and RUNAS as loadas. The look-ups here mix upper and
    // lower case and must find the same rows.
    EXPECT_EQ(table.commandWithName("leave")->contextName, "leave");
    EXPECT_EQ(table.commandWithName("PART")->contextName, "leave");
    EXPECT_EQ(table.commandWithName("RUNAS")->contextName, "loadas");
    EXPECT_EQ(table.commandWithName("ONOTICE")->contextName, "omsg");
    EXPECT_EQ(table.commandWithName("HASH")->contextName, "parseCmd_HASH");
    // Skip kinds.
    EXPECT_EQ(table.skipCommandForCommand("timer"), QRSkipKind::Callback);
    EXPECT_EQ(table.skipCommandForCommand("FOREACH"), QRSkipKind::Iteration);
    EXPECT_EQ(table.skipCommandForCommand("WALLOPS"), QRSkipKind::Normal);
    // HELP: every command has its usage; an unknown name has none.
    for (const QString& name : table.commandNames())
        EXPECT_FALSE(table.usageForCommand(name).value_or(QString()).isEmpty()) << qPrintable(name);
    EXPECT_EQ(table.usageForCommand("alias"), QString("Usage: ALIAS [-T](<alias_name>) { <implementation> }"));
    EXPECT_EQ(table.usageForCommand("switch").value_or(QString()).left(28), QString("Usage: SWITCH [-S](<value>) "));
    // An unknown name gives no value at all, while the loop above turns a missing value into an
    // empty text, so that a missing and an empty usage both fail there.
    EXPECT_FALSE(table.usageForCommand("NOSUCHCOMMAND").has_value());
    EXPECT_EQ(table.usageForCommand("RUNAS"), QString("Deprecated use LOADAS instead"));
}

TEST(ScriptCommandTable, EveryRowHasItsHandler)
{
    const QRCommandTable& table = QRUserParser::sharedUserParser()->commandTable();
    EXPECT_EQ(table.registrationFaults(), QStringList{});
    for (const QString& name : table.commandNames()) {
        const QRCommandRow* row = table.commandWithName(name);
        // An assertion and not an expectation, because the row is dereferenced on the next line.
        ASSERT_NE(row, nullptr) << qPrintable(name);
        EXPECT_NE(row->handler, nullptr) << qPrintable(name) << " " << qPrintable(row->handlerName);
    }
    EXPECT_EQ(table.missingHandlers(), QStringList{});
    // The loop above would pass if commandNames() were empty. These fixed names do not depend on
    // that list.
    for (const char* name : {"MSG", "JOIN", "OP", "MOTD", "IF", "ALIAS", "EXTPROC", "IGNORE", "POPUP", "CLEAR", "SERVER",
                             "RUNAS", "EXECAS", "LOADAS", "UNLOADAS", "HOST", "DCC.AUDIOSTREAM"})
        EXPECT_NE(table.commandWithName(name)->handler, nullptr) << name;
}

// Fills a place in a table under test; the tests register it and do not call it.
bool someHandler(QRUserParser&, QRCommand&)
{
    return true;
}

bool otherHandler(QRUserParser&, QRCommand&)
{
    return true;
}

// A fresh table with every group registered, then one registration of each case: the faults name it.
TEST(ScriptCommandTable, RegistrationsThatDisagreeWithTheRowsAreFaults)
{
    struct Case {
        const char* handlerName;
        QString fault;
    };
    const Case cases[] = {
        {"cmdMsgg", "cmdMsgg is registered by a command group, but no row of the command table names it"},
        {"cmdJoin", "cmdJoin is registered twice"},
    };
    for (const Case& c : cases) {
        // A table keeps the faults of earlier registrations, so each case starts with a fresh one.
        // The check before the extra registration shows that the fault found afterwards comes from
        // that registration alone.
        QRCommandTable table;
        QRCommandGroups::registerAll(table);
        EXPECT_EQ(table.registrationFaults(), QStringList{});
        table.registerHandler(QString::fromLatin1(c.handlerName), otherHandler);
        EXPECT_EQ(table.registrationFaults(), QStringList{c.fault}) << c.handlerName;
    }
}

TEST(ScriptCommandTable, ARowWhoseHandlerNoGroupRegisteredIsAFault)
{
    // Only one group registers: every row of the others lacks its handler, names and handler alike.
    QRCommandTable table;
    // PART and LEAVE share this handler, so one registration serves both rows and neither may
    // appear among the faults. MSG and BYE stand for the rows left without one.
    table.registerHandler(QStringLiteral("cmdPart"), someHandler);
    const QStringList faults = table.registrationFaults();
    EXPECT_TRUE(faults.contains("MSG: its handler cmdMsg is registered by no command group"));
    EXPECT_TRUE(faults.contains("BYE: its handler cmdQuit is registered by no command group"));
    EXPECT_FALSE(faults.join('\n').contains("PART:"));
    EXPECT_FALSE(faults.join('\n').contains("LEAVE:"));
}

#ifndef NDEBUG
// checkRegistrations is expected to end the process only where NDEBUG is not defined, so the test
// is compiled only there.
TEST(ScriptCommandTableDeathTest, ADebugBuildStopsAtStartUpOnAFault)
{
    // In this style the child process starts the test program anew instead of going on from a
    // fork, which is the sound way when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QRCommandTable table;
    QRCommandGroups::registerAll(table);
    table.checkRegistrations(); // all agree: goes on
    table.registerHandler(QStringLiteral("cmdMsgg"), someHandler);
    // The call runs in the child process, and its error output must match the pattern. The fault
    // made just above has to be named in it.
    EXPECT_DEATH(table.checkRegistrations(), "disagree:\n  cmdMsgg is registered by a command group");
}
#endif

} // namespace
