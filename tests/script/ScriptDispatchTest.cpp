// Dispatch of a statement: built-in names in any case, dotted built-ins and plug-in prefixes, the -R
// switch, and the table of every command name with its usage text.
#include "QRError.h"
#include "ScriptTestSupport.h"

namespace {

// A plug-in with the prefix "DCC" whose only command is SEND, and the prefix "TOOL" with none.
class FakePlugins : public QRScriptPluginHost {
public:
    bool hasCommandPrefix(const QString& prefix) const override
    {
        return prefix.compare("dcc", Qt::CaseInsensitive) == 0 || prefix.compare("tool", Qt::CaseInsensitive) == 0;
    }
    bool hasCommand(const QString& prefix, const QString& name) const override
    {
        return prefix.compare("dcc", Qt::CaseInsensitive) == 0 && name == "SEND";
    }
    bool runCommand(const QString&, const QString& name, QRCommand& frame) override
    {
        QString rest;
        QRUserParser::sharedUserParser()->parseCmdFinalPart(frame, rest);
        ran.append(name + ":" + rest + ":" + frame.switchWithName("X").value_or("-"));
        return true;
    }
    bool hasFunctionPrefix(const QString&) const override { return false; }
    bool hasFunction(const QString&, const QString&) const override { return false; }
    bool runFunction(const QString&, const QString&, QRCommand&, const QStringList&, QString&) override { return false; }
    QStringList ran;
};

TEST_F(ScriptTest, CommandNamesIgnoreCase)
{
    const QStringList shown = run("join #a; JOIN #b; JoIn #c");
    ASSERT_EQ(shown.size(), 3);
    for (const QString& line : shown)
        EXPECT_EQ(line, "[parser warning in 'join'] : JOIN: this command is not available yet");
}

TEST_F(ScriptTest, DottedBuiltinsUnlessAPluginTakesThePrefix)
{
    EXPECT_EQ(run("dcc.send -s nick file"),
              QStringList{"[parser warning in 'dcc.send'] : DCC.SEND: this command is not available yet"});
    FakePlugins plugins;
    parser().setPluginHost(&plugins);
    EXPECT_EQ(run("dcc.send -x=1 nick file"), QStringList{});
    EXPECT_EQ(plugins.ran, QStringList{"SEND:nick file:1"});
    auto missing = runFrame("tool.run x");
    EXPECT_EQ(missing->errorCode(), QRError::NoSuchPluginCommand);
    EXPECT_EQ(missing->errorDetail(), "Plugin 'tool', Command 'run'");
    parser().setPluginHost(nullptr);
    takeShown();
}

TEST_F(ScriptTest, UnknownRebindingRunsInTheFramesOwnContext)
{
    auto frame = runFrame("echo -r=999999 here; echo there");
    EXPECT_TRUE(lastResult);
    EXPECT_EQ(frame->context(), nullptr);
    EXPECT_EQ(takeShown(), (QStringList{"here", "there"}));
}

TEST(ScriptCommandTable, EveryNameHasARowAndHelpKnowsItsText)
{
    const QRCommandTable& table = QRUserParser::sharedUserParser()->commandTable();
    EXPECT_EQ(table.commandNames().size(), 102);
    // Names sharing a handler.
    EXPECT_EQ(table.commandWithName("bye")->handlerName, table.commandWithName("QUIT")->handlerName);
    EXPECT_EQ(table.commandWithName("leave")->contextName, "leave");
    EXPECT_EQ(table.commandWithName("PART")->contextName, "leave");
    EXPECT_EQ(table.commandWithName("RUNAS")->contextName, "loadas");
    EXPECT_EQ(table.commandWithName("ONOTICE")->contextName, "omsg");
    EXPECT_EQ(table.commandWithName("HASH")->contextName, "parseCmd_HASH");
    // Skip kinds.
    EXPECT_EQ(table.skipCommandForCommand("timer"), QRSkipKind::Callback);
    EXPECT_EQ(table.skipCommandForCommand("FOREACH"), QRSkipKind::Iteration);
    EXPECT_EQ(table.skipCommandForCommand("WALLOPS"), QRSkipKind::Normal);
    EXPECT_FALSE(table.skipCommandForCommand("SHAREDFILE.ADD").has_value());
    // HELP: no text for four commands, an empty one for ALIAS.
    for (const char* name : {"NOTE", "SETRETURN", "SWITCH", "UNLOADAS"})
        EXPECT_FALSE(table.usageForCommand(name).has_value()) << name;
    EXPECT_EQ(table.usageForCommand("alias"), QString(""));
    EXPECT_EQ(table.usageForCommand("RUNAS"), QString("Deprecated use LOADAS instead"));
}

} // namespace
