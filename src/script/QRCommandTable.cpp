// The built-in command table: names, handlers, skip kinds and HELP's usage texts.
#include "QRCommandTable.h"

#include <QDebug>

// Fills the list of built-in commands, lets handlers be attached to its rows by handler name, and
// answers lookups by command name. The constructor adds the rows with their handlers still null;
// registration then sets the function pointers and collects mismatches, and the final check joins
// those with the rows that are still unset. A lookup goes from the name through a hash to an index
// into the row vector, so both are filled together. Lookups take no lock and hand out pointers
// into the vector, so building and registering must be over before other threads read the table.
QRCommandTable::QRCommandTable()
{
    // The room exceeds the 104 rows added below, so the vector does not move its rows while it is
    // filled. Going past 110 would still work, at the cost of a regrowth.
    m_rows.reserve(110);
    addRow("ACTIVATE", "cmdActivate", QRSkipKind::Normal, "Usage: ACTIVATE [-Q] <window_id>");
    addRow("ADMIN", "cmdAdmin", QRSkipKind::Normal, "Usage: ADMIN [<server>]");
    // The skip kind follows the written form of the statement. Rows marked Callback take a list in
    // parentheses and then a block in braces, so a new command of that form needs this kind too.
    addRow("ALIAS", "cmdAlias", QRSkipKind::Callback, "Usage: ALIAS [-T](<alias_name>) { <implementation> }");
    addRow("ALLCHAN", "cmdAllChan", QRSkipKind::Normal, "Usage: ALLCHAN <cmd>[;<cmd>...]");
    addRow("ALLSERV", "cmdAllServer", QRSkipKind::Normal, "Usage: ALLSERV <cmd>[;<cmd>...]");
    addRow("AWAY", "cmdAway", QRSkipKind::Normal, "Usage: AWAY [-TIME] [-NOTIFY] [<reason>]");
    addRow("BACK", "cmdBack", QRSkipKind::Normal, "Usage: Command without arguments");
    addRow("BAN", "cmdBan", QRSkipKind::Normal, "Usage: BAN <mask>[,<mask> ...]");
    addRow("BEEP", "cmdBeep", QRSkipKind::Normal, "Usage: Command without arguments");
    addRow("BREAK", "cmdBreak", QRSkipKind::Normal, "Interrupt iteration loop");
    // BYE and QUIT name the same handler, so one registration of cmdQuit serves both. The explicit
    // context name makes reports say "quit"; without it this row would report as "bye".
    addRow("BYE", "cmdQuit", QRSkipKind::Normal, "Usage: BYE [-Q] [-F] [<reason>]", "quit");
    addRow("CLEAR", "cmdClear", QRSkipKind::Normal, "Usage: CLEAR [-H] [<cid>]");
    addRow("CRYPTO", "cmdCrypto", QRSkipKind::Normal, "Usage: CRYPTO clear | <engine> <encoding key> [<decoding key>]");
    addRow("CTCP", "cmdCTCP", QRSkipKind::Normal, "Usage: CTCP <target> <cmd>");
    addRow("CYCLE", "cmdCycle", QRSkipKind::Normal, "Usage: CYCLE");
    addRow("DCC.AUDIOSTREAM", "cmdDCCAudioStream", QRSkipKind::Normal, "Usage: DCC.AUDIOSTREAM");
    addRow("DCC.CHAT", "cmdDCCChat", QRSkipKind::Normal, "Usage: DCC.CHAT [-S] [-C|-N] [-I=<bind address>] [-P=<port>] [-A=<fake address>] [-F=<fake port>] <nick>");
    addRow("DCC.CHATPANEL", "cmdDCCChatPanel", QRSkipKind::Callback, "Usage: DCC.CHATPANEL(<target>[,<context>]) { <command> }");
    addRow("DCC.GET", "cmdDCCGet", QRSkipKind::Normal, "Usage: DCC.GET [-S] [-T] <nick> <filename> [<filesize>]");
    addRow("DCC.RECV", "cmdDCCRecv", QRSkipKind::Normal, "Usage: DCC.RECV [-S] [-T] [-C|-N] [-I=<bind address>] [-P=<port>] [-A=<fake address>] [-F=<fake port>] <nick> <filename> <filesize>");
    addRow("DCC.RSEND", "cmdDCCRSend", QRSkipKind::Normal, "Usage: DCC.RSEND [-S] [-T] <nick> [<filename>]");
    addRow("DCC.SEND", "cmdDCCSend", QRSkipKind::Normal, "Usage: DCC.SEND [-S] [-G=<filesize>] [-C|-N] [-I=<bind address>] [-P=<port>] [-A=<fake address>] [-F=<fake port>] <nick> <filepath>");
    addRow("DCC.SENDPANEL", "cmdDCCSendPanel", QRSkipKind::Callback, "Usage: DCC.SENDPANEL(<target>[,<directory>][,<context>]) { <command> }");
    addRow("DEFMENU", "cmdDefMenu", QRSkipKind::Callback, "Usage: DEFMENU(<menu_name>) {[<implementation>]}");
    addRow("DEHOP", "cmdDeHop", QRSkipKind::Normal, "Usage: DEHOP <nick>[,<nick> ...]");
    addRow("DEOP", "cmdDeop", QRSkipKind::Normal, "Usage: DEOP <nick>[,<nick> ...]");
    addRow("DEVOICE", "cmdDevoice", QRSkipKind::Normal, "Usage: DEVOICE <nick>[,<nick> ...]");
    addRow("DIE", "cmdDie", QRSkipKind::Normal, "Usage: Command without arguments");
    addRow("ECHO", "cmdEcho", QRSkipKind::Normal, "Usage: ECHO <text>");
    addRow("EMAIL", "cmdEmail", QRSkipKind::Normal, "Usage: EMAIL <recipient> <subject> [<body>]");
    addRow("EVAL", "cmdEval", QRSkipKind::Normal, "Usage: EVAL [-Q] <commands>");
    addRow("EVENT", "cmdEvent", QRSkipKind::Callback, "Usage: EVENT(<event_name>,<handler_name>) { <implementation> }");
    addRow("EVENTEXE", "cmdEventExe", QRSkipKind::Normal, "Usage: EVENTEXE [-u] [-e] [-d] <event_name> <handler_name> [parameters]");
    addRow("EXECAS", "cmdExecas", QRSkipKind::Callback, "Usage: EXECAS() { <AppleScript source> }");
    // The degree sign in this text is not ASCII, which is why addRow decodes usage texts as UTF-8
    // while names are read as Latin-1.
    addRow("EXTPROC", "cmdExtProc", QRSkipKind::Normal, "Usage: EXTPROC [-L|O|E|M=<nick>|N=<nick>|I=°<process id>|C|S|Q] [°<process id>|<shell commands>] [<arg_list>]");
    // FOR has a kind apart from the other loops: its parentheses hold three parts divided by
    // semicolons, two of them optional.
    addRow("FOR", "cmdFor", QRSkipKind::For, "Usage: FOR([initialization];<condition>;[operation]) { <command> }");
    addRow("FOREACH", "cmdForeach", QRSkipKind::Iteration, "Usage: FOREACH(<variable>,[<item>[,<item>[,<item>[...]]]) { <command> }");
    addRow("HALT", "cmdHalt", QRSkipKind::Normal, "Stop the execution of current script");
    // The context name is given because the default would be the lower-case "hash".
    addRow("HASH", "cmdHash", QRSkipKind::Normal, "Usage: HASH", "parseCmd_HASH");
    addRow("HELP", "cmdHelp", QRSkipKind::Normal, "Usage: HELP [<command>]");
    addRow("HISTORY", "cmdHistory", QRSkipKind::Normal, "Usage: HISTORY [<number>]");
    addRow("HOP", "cmdHop", QRSkipKind::Normal, "Usage: HOP <nick>[,<nick>...]");
    // The handler name need not resemble the command: a group has to register "cmdDns" for HOST to
    // work.
    addRow("HOST", "cmdDns", QRSkipKind::Normal, "Usage: HOST <hostname>");
    addRow("IDENT.START", "cmdIdentStart", QRSkipKind::Normal, "Usage: IDENT.START");
    addRow("IDENT.STOP", "cmdIdentStop", QRSkipKind::Normal, "Usage: IDENT.STOP");
    // The optional ELSE and its second command belong to the same statement, so IF has a skip kind
    // of its own.
    addRow("IF", "cmdIf", QRSkipKind::If, "Usage: IF (<condition>) <command1> [ELSE <command2>]");
    addRow("IGNORE", "cmdIgnore", QRSkipKind::Normal, "Usage: IGNORE [-N|-D] [-T = ALL|MSGS|PUBLIC|INVITES|NOTICES|CTCPS|CRAP|WALLS|NONE] [<nick_list>|<user@host_list>]");
    addRow("INFO", "cmdInfo", QRSkipKind::Normal, "Usage: INFO [<server>]");
    addRow("INVITE", "cmdInvite", QRSkipKind::Normal, "Usage: INVITE <nickname> [<channel>]");
    addRow("ISON", "cmdIson", QRSkipKind::Normal, "Usage: ISON <nick> [<nick> ...]");
    addRow("JOIN", "cmdJoin", QRSkipKind::Normal, "Usage: JOIN <channel_list> [<keys>]");
    addRow("KICK", "cmdKick", QRSkipKind::Normal, "Usage: KICK <channel> <user> [<comment>]");
    addRow("KILL", "cmdKill", QRSkipKind::Normal, "Usage: KILL <nickname> [<comment>]");
    addRow("KILLTIMER", "cmdKillTimer", QRSkipKind::Normal, "Usage: KILLTIMER <name>");
    addRow("LEAVE", "cmdPart", QRSkipKind::Normal, "Usage: LEAVE <channel_list>", "leave");
    addRow("LOADAS", "cmdLoadAS", QRSkipKind::Normal, "Usage: LOADAS <applescript path>", "loadas");
    addRow("LUSERS", "cmdLUsers", QRSkipKind::Normal, "Usage: LUSERS [<mask> [<server>]]");
    addRow("ME", "cmdMe", QRSkipKind::Normal, "Usage: ME <action description>");
    addRow("MODE", "cmdMode", QRSkipKind::Normal, "Usage: MODE <channel>|<nick> [+|-]<modechars>|<umodechars> [parameters]");
    addRow("MOTD", "cmdMOTD", QRSkipKind::Normal, "Usage: Command without arguments");
    addRow("MSG", "cmdMsg", QRSkipKind::Normal, "Usage: MSG <nick_list>|~<pid> <message>");
    addRow("NICK", "cmdNick", QRSkipKind::Normal, "Usage: NICK [<nickname>]");
    addRow("NOTE", "cmdNote", QRSkipKind::Normal, "Usage: NOTE <arguments>");
    addRow("NOTICE", "cmdNotice", QRSkipKind::Normal, "Usage: NOTICE <target_list> <message>");
    addRow("NOTIFY", "cmdNotify", QRSkipKind::Normal, "Usage: NOTIFY [-REMOVE] <nickname> [<nickname> ...]");
    addRow("OMSG", "cmdOMsg", QRSkipKind::Normal, "Usage: OMSG [<#channel>] <message>");
    // Reports from ONOTICE show "omsg", although it has its own handler and the default would be
    // "onotice".
    addRow("ONOTICE", "cmdONotice", QRSkipKind::Normal, "Usage: ONOTICE [<#channel>] <message>", "omsg");
    addRow("OP", "cmdOp", QRSkipKind::Normal, "Usage: OP <nick>[,<nick> ...]");
    addRow("OPENURL", "cmdOpenURL", QRSkipKind::Normal, "Usage: OPENURL <url>");
    addRow("OPER", "cmdOper", QRSkipKind::Normal, "Usage: OPER <nick> <password>");
    addRow("PARSE", "cmdParse", QRSkipKind::Normal, "Usage: PARSE <filepath>");
    // PART and LEAVE share both the handler and the context name, so reports from either show
    // "leave".
    addRow("PART", "cmdPart", QRSkipKind::Normal, "Usage: PART <channel_list>", "leave");
    addRow("POPUP", "cmdPopup", QRSkipKind::Normal, "Usage: POPUP <menu_name> [<parameter>] [<paremeter> ...]");
    addRow("PRIVMSG", "cmdPrivmsg", QRSkipKind::Normal, "Usage: PRIVMSG <target_list> <message>");
    addRow("QUERY", "cmdQuery", QRSkipKind::Normal, "Usage: QUERY <nick_list> [message]");
    addRow("QUIT", "cmdQuit", QRSkipKind::Normal, "Usage: QUIT [-Q] [-F] [<reason>]", "quit");
    addRow("QUOTE", "cmdQuote", QRSkipKind::Normal, "Usage: QUOTE <server command>");
    addRow("REBIND", "cmdRebind", QRSkipKind::Normal, "Usage: REBIND [-Q] <context>");
    addRow("REDIRECT", "cmdRedirect", QRSkipKind::Normal, "Usage: REDIRECT <nick|channel|~process> <cmd>");
    addRow("REHASH", "cmdRehash", QRSkipKind::Normal, "Usage: REHASH");
    addRow("RETURN", "cmdReturn", QRSkipKind::Normal, "Usage: RETURN <string>");
    // RUNAS runs the LOADAS handler and reports as "loadas"; only HELP tells the two apart, by
    // pointing to the newer name.
    addRow("RUNAS", "cmdLoadAS", QRSkipKind::Normal, "Deprecated use LOADAS instead", "loadas");
    addRow("SAY", "cmdSay", QRSkipKind::Normal, "Usage: SAY <message>");
    addRow("SERVER", "cmdServer", QRSkipKind::Normal, "Usage: SERVER [-NICK=<nick>] [-REALN=<realname>] [-PW=<password>] <server> [<port>]");
    addRow("SETRETURN", "cmdSetReturn", QRSkipKind::Normal, "Usage: SETRETURN [<string>]");
    addRow("SHAREDFILE.ADD", "cmdSFAdd", QRSkipKind::Normal, "Usage: SHAREDFILE.ADD [-T=<timeout>] [-N=<visible name>] <filename> [user_mask]");
    addRow("SLEEP", "cmdSleep", QRSkipKind::Normal, "Usage: SLEEP <number of seconds>");
    addRow("SQUIT", "cmdSQuit", QRSkipKind::Normal, "Usage: SQUIT <server> <comment>");
    addRow("STATS", "cmdStats", QRSkipKind::Normal, "Usage: STATS [[c|h|k|i|l|m|u|y] [<server>]]");
    addRow("SWITCH", "cmdSwitch", QRSkipKind::Switch,
           "Usage: SWITCH [-S](<value>) { CASE(<text>): <command> ... DEFAULT: <command> }");
    addRow("TIME", "cmdTime", QRSkipKind::Normal, "Usage: TIME [<server>]");
    addRow("TIMER", "cmdTimer", QRSkipKind::Callback, "Usage: TIMER(<name>,<delay_in_secs>,<repeat>[,<callback_param1>[,<callback_param2>[,...]]]) { <callback_command> }");
    addRow("TOPIC", "cmdTopic", QRSkipKind::Normal, "Usage: TOPIC <channel> [<topic for channel>]");
    addRow("TRACE", "cmdTrace", QRSkipKind::Normal, "Usage: TRACE [<server>]");
    addRow("UNBAN", "cmdUnban", QRSkipKind::Normal, "Usage: UNBAN <mask_list>");
    addRow("UNLOADAS", "cmdUnLoadAS", QRSkipKind::Normal, "Usage: UNLOADAS <applescript path>");
    addRow("VERSION", "cmdVersion", QRSkipKind::Normal, "Usage: VERSION [target server]");
    addRow("VOICE", "cmdVoice", QRSkipKind::Normal, "Usage: VOICE <nick>[,<nick> ...]");
    addRow("WAIT", "cmdWait", QRSkipKind::Callback, "Usage: WAIT([<pid>]) { [<command>] }");
    addRow("WALLOPS", "cmdWallops", QRSkipKind::Normal, "Usage: WALLOPS <text_to_send>");
    addRow("WHILE", "cmdWhile", QRSkipKind::Iteration, "Usage: WHILE(<condition>) { <cmd> }");
    addRow("WHO", "cmdWho", QRSkipKind::Normal, "Usage: WHO [<mask>|<channel>] [-o]");
    addRow("WHOIS", "cmdWhois", QRSkipKind::Normal, "Usage: WHOIS [<server>] <nick1>[,<nick2>]");
    addRow("WHOWAS", "cmdWhowas", QRSkipKind::Normal, "Usage: WHOWAS <nick> [<count>]");
}

// Appends one row and indexes it. The name must be given in upper case, because commandWithName
// falls back to the upper-cased form of what was typed and would miss a mixed-case key. The
// handler stays null until registerHandler finds the row by its handler name.
void QRCommandTable::addRow(const char* name, const char* handler, QRSkipKind skip, const char* usage,
                            const char* contextName)
{
    QRCommandRow row;
    row.name = QString::fromLatin1(name);
    row.handlerName = QString::fromLatin1(handler);
    // Without an explicit context name the command's own name is used in lower case, so DCC.CHAT
    // reports as "dcc.chat".
    row.contextName = contextName ? QString::fromLatin1(contextName) : row.name.toLower();
    row.skip = skip;
    // A null usage leaves the optional unset, which keeps the command out of helpNames.
    if (usage)
        row.usage = QString::fromUtf8(usage);
    // The index is taken before the row is appended: with 5 rows present the new one gets index 5,
    // which is where push_back puts it. The name is also read here, before the row is moved from.
    m_byName.insert(row.name, qsizetype(m_rows.size()));
    m_rows.push_back(std::move(row));
}

void QRCommandTable::addHelpOnly(const char* name, const char* usage)
{
    m_helpOnly.insert(QString::fromLatin1(name), QString::fromUtf8(usage));
}

// Compares the handler name with every row instead of stopping at the first match, since several
// commands may share one handler. Disagreements are stored as text and do not stop the
// registration, so that checkRegistrations can report them together.
bool QRCommandTable::registerHandler(const QString& handlerName, QRCommandHandler handler)
{
    bool found = false;
    bool registeredBefore = false;
    for (QRCommandRow& row : m_rows) {
        if (row.handlerName == handlerName) {
            // The old pointer is read before it is overwritten. BYE and QUIT are both still null
            // on the first registration of cmdQuit, so setting the two rows in one call does not
            // count as a repeat.
            registeredBefore = registeredBefore || row.handler;
            // On a repeated registration the later handler replaces the earlier one, and the fault
            // is recorded as well.
            row.handler = handler;
            found = true;
        }
    }
    if (!found)
        m_faults.append(QStringLiteral("%1 is registered by a command group, but no row of the command table names it")
                            .arg(handlerName));
    else if (registeredBefore)
        m_faults.append(QStringLiteral("%1 is registered twice").arg(handlerName));
    return found;
}

// Works on a copy of the stored faults and derives the unset rows afresh on each call, so calling
// it repeatedly adds nothing to the table. Called before all groups have registered, it lists the
// rows still waiting.
QStringList QRCommandTable::registrationFaults() const
{
    QStringList faults = m_faults;
    for (const QRCommandRow& row : m_rows) {
        // This is counted by row, not by handler: if cmdQuit were absent, BYE and QUIT would each
        // get a sentence.
        if (!row.handler)
            faults.append(QStringLiteral("%1: its handler %2 is registered by no command group").arg(row.name, row.handlerName));
    }
    return faults;
}

// Builds one report from all the faults, so that a single run shows everything that disagrees.
// Without faults it returns silently.
void QRCommandTable::checkRegistrations() const
{
    const QStringList faults = registrationFaults();
    if (faults.isEmpty())
        return;
    const QString report = QStringLiteral("The command table and the command groups disagree:\n  ") +
                           faults.join(QStringLiteral("\n  "));
#ifdef NDEBUG
    // With noquote the line breaks in the report are printed as such; by default QDebug would
    // quote the string and escape them.
    qCritical().noquote() << report;
#else
    // The report is passed as an argument to "%s", so a percent sign in it is not read as a format
    // directive. qFatal does not return to the caller.
    qFatal("%s", qPrintable(report));
#endif
}

// The pointer refers to a row inside m_rows and stays valid as long as the table lives and gets no
// further rows. Callers must not free it.
const QRCommandRow* QRCommandTable::commandWithName(const QString& name) const
{
    // The name is tried as typed first, which spares the upper-casing for scripts that write
    // commands in upper case. For "msg" this lookup misses and the second one finds "MSG".
    auto it = m_byName.constFind(name);
    if (it == m_byName.constEnd())
        it = m_byName.constFind(name.toUpper());
    return it == m_byName.constEnd() ? nullptr : &m_rows[size_t(*it)];
}

// An unknown name gives nullopt rather than Normal, so the caller can tell a name without a row
// from a command that is skipped in the ordinary way.
std::optional<QRSkipKind> QRCommandTable::skipCommandForCommand(const QString& name) const
{
    const QRCommandRow* row = commandWithName(name);
    if (!row)
        return std::nullopt;
    return row->skip;
}

std::optional<QString> QRCommandTable::usageForCommand(const QString& name) const
{
    // A row settles the answer even when it has no usage: the result is then nullopt, and the
    // help-only texts are not consulted.
    if (const QRCommandRow* row = commandWithName(name))
        return row->usage;
    auto it = m_helpOnly.constFind(name.toUpper());
    if (it == m_helpOnly.constEnd())
        return std::nullopt;
    return *it;
}

// The names come in table order, as the constructor added them.
QStringList QRCommandTable::commandNames() const
{
    QStringList names;
    for (const QRCommandRow& row : m_rows)
        names.append(row.name);
    return names;
}

// Names without a row come first, in the arbitrary order of QHash keys, followed by the rows in
// table order. A caller that wants an alphabetical list has to sort it.
QStringList QRCommandTable::helpNames() const
{
    QStringList names = m_helpOnly.keys();
    for (const QRCommandRow& row : m_rows) {
        // This tests whether a usage is set, not whether its text is non-empty.
        if (row.usage)
            names.append(row.name);
    }
    return names;
}

// Unlike registrationFaults this answers by handler: two rows waiting for cmdQuit give one entry.
QStringList QRCommandTable::missingHandlers() const
{
    QStringList names;
    for (const QRCommandRow& row : m_rows) {
        if (!row.handler && !names.contains(row.handlerName))
            names.append(row.handlerName);
    }
    return names;
}
