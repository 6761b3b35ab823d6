// The rows of the named-event table.
#include "QREventTable.h"
#include <QHash>
#include <vector>

namespace {

// One event of the table. A row carries no number of its own: its position in Table::rows is the
// event's index. A row inserted before OnBan (row 1) would move OnBan to 2 and shift everything
// behind it by one, so callers should take an index from indexOf() rather than write it as a
// constant.
struct Row {
    // Must be unique among the rows, because it is the key of Table::byName.
    QString name;
    // Descriptions by position, counted from 0. In OnExternalProcessExit the third text refers to
    // $1, which is the second text, the signal. Swapping two texts therefore changes which
    // argument each one describes. An event without parameters has an empty list, as
    // OnChannelViewPopup does.
    QStringList parameters;
};

// Two views of the same events: the rows by number, and the numbers by name. Both are filled
// together in table() and stay unchanged afterwards, so a number found in byName is a valid
// subscript of rows.
struct Table {
    // Not in alphabetical order: OnChannelMessage (row 5) stands before OnChanAdmin (row 7). A
    // binary search by name would miss rows, so names are looked up through byName.
    std::vector<Row> rows;
    // Holds subscripts instead of pointers to rows, so the entries stay right when the vector's
    // storage moves. It saves a scan of up to 101 string comparisons for each lookup.
    QHash<QString, int> byName;
};

// The functions below all reach the rows through here. The first call builds the table and later
// calls return the same object. The references that nameAt() and parametersAt() hand out point
// into it, so they last until static objects are destroyed at program exit.
const Table& table()
{
    // The language runs the initializer of a function-local static once, and threads that arrive
    // meanwhile wait for it to finish, so no mutex is needed. Building on first use also lets a
    // static object in another source file call in during its own construction, whatever the order
    // in which files are initialized. The lambda must not call table() or the functions below:
    // entering the initialization again from the same thread is undefined behaviour.
    static const Table built = [] {
        Table t;
        // Each entry is the name followed by the list of its texts, matched to the members of Row
        // by position. An event is added by adding an entry: the loop below numbers it and count()
        // follows. Adding it at the end leaves the existing indices as they are.
        t.rows = {
        {QStringLiteral("OnAction"), {QStringLiteral("Nick of the person who sent the action"), QStringLiteral("To whom (nick/channel) the action was sent"), QStringLiteral("The message")}},
        {QStringLiteral("OnBan"), {QStringLiteral("Channel"), QStringLiteral("Ban mask")}},
        {QStringLiteral("OnBanException"), {QStringLiteral("Channel"), QStringLiteral("Exception mask")}},
        {QStringLiteral("OnBanExceptionRemove"), {QStringLiteral("Nick"), QStringLiteral("Channel"), QStringLiteral("Exception mask")}},
        {QStringLiteral("OnChannelLinkPopup"), {QStringLiteral("Channel name")}},
        {QStringLiteral("OnChannelMessage"), {QStringLiteral("Nick of the person who sent the message"), QStringLiteral("Channel sent to"), QStringLiteral("The message")}},
        {QStringLiteral("OnChannelNotice"), {QStringLiteral("Nick of the person who sent the NOTICE"), QStringLiteral("The channel to which the NOTICE was sent"), QStringLiteral("The message")}},
        {QStringLiteral("OnChanAdmin"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Nick")}},
        {QStringLiteral("OnChanOwner"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Nick")}},
        {QStringLiteral("OnChannelViewPopup"), {}},
        {QStringLiteral("OnConnectionClosed"), {QStringLiteral("Last server you were connected to")}},
        {QStringLiteral("OnConnectionEstablished"), {QStringLiteral("The name of the server you connected to"), QStringLiteral("The port number you connected to")}},
        {QStringLiteral("OnConnectionRegistered"), {QStringLiteral("The name of the server you connected to"), QStringLiteral("The port number you connected to"), QStringLiteral("Your nickname")}},
        {QStringLiteral("OnConsoleViewPopup"), {}},
        {QStringLiteral("OnCTCP"), {QStringLiteral("Nick of the person who sent CTCP"), QStringLiteral("Who the CTCP was to (either your nick or a channel)"), QStringLiteral("The CTCP command word"), QStringLiteral("Any additional arguments")}},
        {QStringLiteral("OnCTCPReply"), {QStringLiteral("Nick of the person who sent the reply"), QStringLiteral("Target of the reply"), QStringLiteral("The CTCP command being replied to"), QStringLiteral("The reply itself (depends on $1)")}},
        {QStringLiteral("OnDCCChatClosed"), {QStringLiteral("Remote nick"), QStringLiteral("Error message (only if abnormal termination)")}},
        {QStringLiteral("OnDCCChatConnected"), {QStringLiteral("Remote address"), QStringLiteral("Remote port"), QStringLiteral("Remote nick")}},
        {QStringLiteral("OnDCCChatMessage"), {QStringLiteral("Remote nick"), QStringLiteral("Received message")}},
        {QStringLiteral("OnDCCChatViewPopup"), {}},
        {QStringLiteral("OnDCCRecvConnected"), {QStringLiteral("Remote address"), QStringLiteral("Remote port"), QStringLiteral("Filename"), QStringLiteral("Remote nick")}},
        {QStringLiteral("OnDCCRecvTransferComplete"), {QStringLiteral("Remote address"), QStringLiteral("Remote port"), QStringLiteral("Filename"), QStringLiteral("Remote nick")}},
        {QStringLiteral("OnDCCSendConnected"), {QStringLiteral("Remote address"), QStringLiteral("Remote port"), QStringLiteral("Filename"), QStringLiteral("Remote nick")}},
        {QStringLiteral("OnDCCSendTransferComplete"), {QStringLiteral("Remote address"), QStringLiteral("Remote port"), QStringLiteral("Filename"), QStringLiteral("Remote nick")}},
        {QStringLiteral("OnDCCError"), {QStringLiteral("DCC Type"), QStringLiteral("Error number"), QStringLiteral("Remote nick")}},
        {QStringLiteral("OnDeChanAdmin"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Nick")}},
        {QStringLiteral("OnDeChanOwner"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Nick")}},
        {QStringLiteral("OnDefaultViewPopup"), {}},
        {QStringLiteral("OnDeHalfOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Half deopped nick")}},
        {QStringLiteral("OnDeOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Deopped nick")}},
        {QStringLiteral("OnDeUserOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("User deopped nick")}},
        {QStringLiteral("OnDeVoice"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Devoiced nick")}},
        {QStringLiteral("OnFlood"), {QStringLiteral("The nick of the flooder"), QStringLiteral("The target of the flooder"), QStringLiteral("The type of flooding being done"), QStringLiteral("The content of the flooding message")}},
        {QStringLiteral("OnInvite"), {QStringLiteral("Source nick"), QStringLiteral("The channel to which you are being invited")}},
        {QStringLiteral("OnInviteException"), {QStringLiteral("Nick"), QStringLiteral("Channel"), QStringLiteral("Exception mask")}},
        {QStringLiteral("OnInviteExceptionRemove"), {QStringLiteral("Nick"), QStringLiteral("Channel"), QStringLiteral("Exception mask")}},
        {QStringLiteral("OnHalfOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Half opped nick")}},
        {QStringLiteral("OnJoin"), {QStringLiteral("The person who joined the channel, as nick!user@host"), QStringLiteral("The channel which was joined"), QStringLiteral("The modes on the channel if this user joined")}},
        {QStringLiteral("OnKeySet"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Key")}},
        {QStringLiteral("OnKeyUnset"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnKick"), {QStringLiteral("Nick of the person who has been kicked off channel"), QStringLiteral("Nick of the person whom has kicked off"), QStringLiteral("The channel where it has been kicked"), QStringLiteral("The optional kick message")}},
        {QStringLiteral("OnLeave"), {QStringLiteral("The person who left the channel, as nick!user@host"), QStringLiteral("The channel which was left"), QStringLiteral("The optional part message")}},
        {QStringLiteral("OnLimitSet"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Limit")}},
        {QStringLiteral("OnLimitUnset"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeBan"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeBanException"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeBanExceptionRemove"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeChanAdmin"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeChanOwner"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeDeChanAdmin"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeDeChanOwner"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeDeHalfOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeDeOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeDeUserOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeDeVoice"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeInviteException"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeInviteExceptionRemove"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeHalfOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeJoin"), {QStringLiteral("Source nick"), QStringLiteral("The modes on the channel")}},
        {QStringLiteral("OnMeKick"), {QStringLiteral("Source nick"), QStringLiteral("The channel you were kicked out of"), QStringLiteral("The optional kick message")}},
        {QStringLiteral("OnMeLeave"), {QStringLiteral("The channel that you have been left"), QStringLiteral("The optional part message")}},
        {QStringLiteral("OnMeNickChange"), {QStringLiteral("Your original nick"), QStringLiteral("New nick")}},
        {QStringLiteral("OnMeOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeUnban"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Ban mask")}},
        {QStringLiteral("OnMeUserOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnMeVoice"), {QStringLiteral("Source nick"), QStringLiteral("Channel")}},
        {QStringLiteral("OnNames"), {QStringLiteral("Name of the channel"), QStringLiteral("All users on this channel")}},
        {QStringLiteral("OnNickChange"), {QStringLiteral("The channel from which that person has changed nick"), QStringLiteral("Original nick for that person"), QStringLiteral("New nick for that person")}},
        {QStringLiteral("OnNickLinkPopup"), {QStringLiteral("Nickname")}},
        {QStringLiteral("OnNotifyOffLine"), {QStringLiteral("Nick of the person who signed off")}},
        {QStringLiteral("OnNotifyOnLine"), {QStringLiteral("Nick of the person who signed on")}},
        {QStringLiteral("OnExternalProcessOutput"), {QStringLiteral("The process number or name that activated the ON"), QStringLiteral("The line of output to stdout")}},
        {QStringLiteral("OnExternalProcessExit"), {QStringLiteral("Process number or logical name (if assigned)"), QStringLiteral("Signal that killed the process (or 0 if it exited normally)"), QStringLiteral("Exit code for process (non-zero only if $1 is 0)")}},
        {QStringLiteral("OnExternalProcessInput"), {QStringLiteral("Process number or logical name (if assigned)"), QStringLiteral("The prompt string")}},
        {QStringLiteral("OnOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Opped nick")}},
        {QStringLiteral("OnPing"), {QStringLiteral("Server"), QStringLiteral("Ping message")}},
        {QStringLiteral("OnPong"), {QStringLiteral("Server"), QStringLiteral("Ping message")}},
        {QStringLiteral("OnPrivateMessage"), {QStringLiteral("Source nick"), QStringLiteral("The message")}},
        {QStringLiteral("OnPrivateNotice"), {QStringLiteral("Source nick"), QStringLiteral("The message")}},
        {QStringLiteral("OnQueryViewPopup"), {}},
        {QStringLiteral("OnQuit"), {QStringLiteral("The channel from which the person signed off"), QStringLiteral("Nick of the person who left irc"), QStringLiteral("Text of Signoff message")}},
        {QStringLiteral("OnRaw"), {QStringLiteral("Sender or '*'"), QStringLiteral("Command and parameters")}},
        {QStringLiteral("OnSendRaw"), {QStringLiteral("The text to send")}},
        {QStringLiteral("OnSendAction"), {QStringLiteral("Nick or channel name to which the action was sent"), QStringLiteral("The message")}},
        {QStringLiteral("OnSendNotice"), {QStringLiteral("Nick of the person to whom you sent the NOTICE"), QStringLiteral("The message itself")}},
        {QStringLiteral("OnSendPrivateMessage"), {QStringLiteral("Nick of the person to whom you sent the MSG"), QStringLiteral("The message itself")}},
        {QStringLiteral("OnSendPublicMessage"), {QStringLiteral("Name of the channel to which the message is going"), QStringLiteral("The message itself")}},
        {QStringLiteral("OnServerNotice"), {QStringLiteral("The name of the server which sent you the message"), QStringLiteral("The message")}},
        {QStringLiteral("OnTextInput"), {QStringLiteral("Text")}},
        {QStringLiteral("OnTopic"), {QStringLiteral("Nick of the person who changed the topic"), QStringLiteral("The channel on which the topic was changed"), QStringLiteral("The new topic")}},
        {QStringLiteral("OnUnban"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Ban mask")}},
        {QStringLiteral("OnURLLinkClicked"), {QStringLiteral("URL string")}},
        {QStringLiteral("OnURLLinkPopup"), {QStringLiteral("URL string")}},
        {QStringLiteral("OnUserCommandsPopup"), {}},
        {QStringLiteral("OnUsersListPopup"), {}},
        {QStringLiteral("OnUserMode"), {QStringLiteral("User mode flags")}},
        {QStringLiteral("OnUserOp"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Nick")}},
        {QStringLiteral("OnVoice"), {QStringLiteral("Source nick"), QStringLiteral("Channel"), QStringLiteral("Voiced nick")}},
        {QStringLiteral("OnWho"), {QStringLiteral("The channel the user is on, or 'Channel' for the /who header line"), QStringLiteral("Nick"), QStringLiteral("Status. (Here, Gone, *Operator, [ @ChannelOperator ])"), QStringLiteral("Username (login name)"), QStringLiteral("Host (host machine)"), QStringLiteral("Real Name")}},
        {QStringLiteral("OnQuorStartup"), {QString()}},
        {QStringLiteral("OnQuorShutdown"), {QString()}},
        };
        // Needs the finished rows: OnAction gets 0, OnBan 1 and the last row, OnQuorShutdown, 100.
        // QHash::insert replaces the value of a key it already holds. If a name stood in rows 5
        // and 40, indexOf() would answer 40, while row 5 would still be counted and could be
        // reached only by its number.
        for (int i = 0; i < int(t.rows.size()); ++i)
            t.byName.insert(t.rows[size_t(i)].name, i);
        return t;
    }();
    return built;
}

} // namespace

namespace QREventTable {

// One more than the highest index: 101 rows have the indices 0 to 100. It is read from the vector,
// so no separate number has to be kept in step with the entries. The cast gives callers a signed
// value that compares properly with an int index, including the -1 of indexOf().
int count()
{
    return int(table().rows.size());
}

// A single hash lookup, so text of any origin can be passed without checking it first. The result
// has to be tested for -1 before it goes to nameAt() or parametersAt(), which accept only existing
// rows.
int indexOf(const QString& type)
{
    // Without the second argument a missing name would give 0, the default int, and so pass for
    // OnAction. value() does not insert the missing key, so an unknown name leaves the table
    // unchanged.
    return table().byName.value(type, -1);
}

// The inverse of indexOf(): "OnJoin" gives 37, and 37 gives "OnJoin" back. The result refers to
// the table's own string, so nothing is copied.
const QString& nameAt(int index)
{
    // at() checks the range, where operator[] would read outside the vector. Index 101 throws
    // std::out_of_range, and so does -1, because the cast turns it into the largest size_t.
    return table().rows.at(size_t(index)).name;
}

// Takes the same index as nameAt(), so both calls with one index describe the same event. The
// list's size is the number of described parameters, 3 for OnKeySet and 2 for OnKeyUnset. It can
// be empty, so check before taking its first element. An index outside the table throws as in
// nameAt().
const QStringList& parametersAt(int index)
{
    return table().rows.at(size_t(index)).parameters;
}

// Builds a new map on each call, which the caller owns and may change. For a single event,
// indexOf() with parametersAt() does far less work; code that needs the whole map repeatedly
// should keep the result.
QMap<QString, QStringList> dictionary()
{
    // QMap sorts its keys by character code, so iterating it does not follow the row order.
    // Capital T comes before small h, which puts OnCTCP (row 14) ahead of OnChanAdmin (row 7). A
    // position in this map is therefore not an index for nameAt().
    QMap<QString, QStringList> all;
    // Qt's strings and lists share their data until one is modified, so this does not duplicate
    // the texts. A caller that edits a list in the map gets its own copy of it, and the table
    // keeps its content.
    for (const Row& row : table().rows)
        all.insert(row.name, row.parameters);
    return all;
}

} // namespace QREventTable
