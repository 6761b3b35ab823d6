/*
 * Runs the script commands that send, receive, offer and fetch files over DCC and that open text
 * and audio chats. A handler parses its arguments, fillRequest turns the switches, connection and
 * preferences into one request, and the DCC services start it; offers and fetches instead share a
 * file or send a CTCP line to the other side. When a file name is missing, a panel asks for it and
 * runLater resumes the command in a new frame with the old switches. Helpers taking a result
 * pointer return false to end the command, and the caller then returns *result.
 */
#include "DCCCommands.h"

#include "CommandSupport.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "QRCommand.h"
#include "QRCommandServices.h"
#include "QRCommandTable.h"
#include "QRError.h"
#include "QRNetUtils.h"
#include "QRScriptDCCServices.h"
#include "QRUserParser.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <functional>

using namespace CommandSupport;

namespace {

// The value of a switch, empty both when the switch is absent and when it was given without a
// value. Where that difference matters, the code asks hasSwitch or switchWithName itself.
// Converted with toInt, either case gives 0.
QString sw(const QRCommand& frame, const char* name)
{
    return frame.switchWithName(QString::fromLatin1(name)).value_or(QString());
}

// The IRC connection a DCC command run in context uses: the context's own, or, in a DCC chat or
// transfer, the one it came by.
IRCConnection* dccCommandConnection(QRContext* context)
{
    // The context's own connection is preferred; the DCC state is consulted only when there is
    // none.
    if (IRCConnection* connection = QRUserParser::connectionForContext(context))
        return connection;
    const QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    // A null service or a null context both give no state, so the function can be called with any
    // context. The result may be null, and callers have to test it.
    const std::optional<QRDCCContextState> state = dcc && context ? dcc->dccContextState(context) : std::nullopt;
    return state ? state->ircConnection.data() : nullptr;
}

// The own side and the addresses of a DCC.SEND or DCC.RECV, from the frame's switches and
// connection. False after the command's error or warning.
bool fillRequest(QRUserParser& parser, QRCommand& frame, const QString& nick, QRDCCTransferRequest& request,
                 bool* result)
{
    IRCConnection* connection = dccCommandConnection(frame.context());
    // -C connects to an address and port that are already known; -N listens but leaves out the
    // negotiation. Either one lets the command run without an IRC connection; with neither, the
    // checks below insist on one.
    const bool connectMode = frame.hasSwitch(QStringLiteral("C"));
    const bool noNegotiation = frame.hasSwitch(QStringLiteral("N"));
    if (!connectMode && !noNegotiation) {
        const QString warning = QStringLiteral("If you don't pass -c or -n, you need a valid IRC connection");
        if (!connection) {
            *result = warnAndLeave(frame, warning);
            return false;
        }
        if (!registeredOrHeld(parser, frame, connection, true, result, warning))
            return false;
    }
    // With -C or -N the connection may be null or not registered yet, so the code below goes by
    // this flag before it takes anything from the connection.
    const bool registered = connection && connection->isRegistered();
    QString address;
    if (frame.hasSwitch(QStringLiteral("I"))) {
        const QString value = sw(frame, "I");
        // A dot or a colon marks an address, which is taken as it stands. Anything else, such as
        // "en0", is taken as an interface name and looked up, and an interface without an address
        // ends the command.
        if (value.contains(u'.') || value.contains(u':')) {
            address = value;
        } else {
            address = QRNetUtils::getInterfaceAddress(value);
            if (address.isEmpty()) {
                *result = frame.error(QRError::InvalidParameter, QStringLiteral("Unable to get address of interface %1").arg(value));
                return false;
            }
        }
    }
    const bool hasPort = frame.hasSwitch(QStringLiteral("P"));
    // The port is 0 when -P is missing or is not a number, which is why its presence is kept
    // separately in hasPort.
    const int port = sw(frame, "P").toInt();
    // In connect mode -I names the other side, so there is nothing to connect to unless both the
    // address and the port are given.
    if (connectMode && (address.isEmpty() || !hasPort)) {
        *result = frame.error(QRError::NotEnoughParameters, QStringLiteral("-c requires -i and -p"));
        return false;
    }
    QString own = registered ? connection->address() : QString();
    if (own.isEmpty() || own == QLatin1String("0.0.0.0"))
        own = QuorPreferences::sharedPreferences()->dccLocalAddress();
    // Only an address from the first two sources is resolved, since it may be a host name. If
    // resolving yields nothing, the text is kept as it was.
    if (own.isEmpty() || own == QLatin1String("0.0.0.0"))
        own = QRNetUtils::localAddress();
    else if (const QString resolved = QRNetUtils::IPAddressFromName(own); !resolved.isEmpty())
        own = resolved;
    // When listening, -I overrides all of the above. In connect mode it is the remote address and
    // must not end up as the own one.
    if (!connectMode && !address.isEmpty())
        own = address;
    // Connect mode goes on without an own address because it does not listen; a listener has to
    // have one.
    if (own.isEmpty() && !connectMode) {
        *result = frame.error(QRError::InvalidParameter, QStringLiteral("No suitable interfaces to listen on, use -i"));
        return false;
    }
    // Left null with -N even when the connection is registered. askForFile reads this field to
    // tell the send panel whether a connection is required.
    request.connection = registered && !noNegotiation ? connection : nullptr;
    request.nickname = registered ? connection->nickname() : QuorPreferences::sharedPreferences()->defaultNickname();
    request.ipAddress = own;
    request.remoteNickname = nick;
    if (registered) {
        // The nick may be unknown to the connection; remoteIPAddress then keeps its default. In
        // connect mode the address from -I replaces it further down.
        if (const std::optional<IRCUser> user = connection->userWithNick(nick)) {
            const QString host = QuorExtension::IPAddressPart(user->userHost());
            request.remoteIPAddress = QRNetUtils::IPAddressFromName(host);
        }
    }
    // -A without a value counts as not given, so the address from the preferences is used then
    // too.
    const QString fake = sw(frame, "A");
    request.fakeAddress = fake.isEmpty() ? QuorPreferences::sharedPreferences()->dccFakeAddress() : fake;
    // -1 stands for no -F at all; -F with something that is not a number gives 0.
    request.fakePort = frame.hasSwitch(QStringLiteral("F")) ? sw(frame, "F").toInt() : -1;
    request.useSSL = frame.hasSwitch(QStringLiteral("S"));
    request.turbo = frame.hasSwitch(QStringLiteral("T"));
    // The same two switches change sides here: in connect mode address and port belong to the
    // remote end, otherwise they are what this side binds to and listens on.
    if (connectMode) {
        request.passive = false;
        request.negotiation = false;
        request.remoteIPAddress = address;
        request.port = port;
    } else {
        request.passive = true;
        request.negotiation = !noNegotiation;
        request.bindingAddress = address;
        request.port = port;
    }
    // Sizes from 1 to 65536 are kept and everything else becomes 0: 4096 stays 4096, while 70000
    // or a missing -B gives 0. The send panel's answer uses 0 in the same way, for no chosen size.
    const int block = sw(frame, "B").toInt();
    request.bufferSize = block >= 1 && block <= 65536 ? block : 0;
    return true;
}

// Chooses between the two service calls in runRequest; audio chats go through a call of their own.
enum class Run { Transfer, Chat };

// Hands request to the DCC layer as a transfer or a chat; what it refuses is the command's warning.
bool runRequest(QRCommand& frame, const QRDCCTransferRequest& request, Run run = Run::Transfer)
{
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    if (!dcc)
        return warnAndLeave(frame, QStringLiteral("DCC is not running"));
    QString error;
    const bool started = run == Run::Chat ? dcc->runChat(request, &error) : dcc->runTransfer(request, &error);
    // A refusal without a text ends the command quietly. The warning does not change the return
    // value, which comes from leaveContext either way.
    if (!started && !error.isEmpty())
        frame.warning(error);
    return frame.leaveContext();
}

// A file panel's answer arrives on the main thread after the command has ended: the rest of the
// command runs in a frame of its own over the same switches (those listed in replaced dropped),
// in context, and its error report is printed.
void runLater(QRContext* context, const QHash<QString, QString>& switches, const QString& label,
              const QHash<QString, QString>& replaced, const std::function<bool(QRUserParser&, QRCommand&)>& rest)
{
    // No interpreter is running the command any more at this point, so the shared parser is used
    // in place of the one that first ran it.
    QRUserParser* parser = QRUserParser::sharedUserParser();
    QRCommand frame(QString(), nullptr, context);
    // The old switches are copied except those named in replaced, whatever their new value is; the
    // next loop then decides whether these come back.
    for (auto it = switches.constBegin(); it != switches.constEnd(); ++it)
        if (!replaced.contains(it.key()))
            frame.addSwitch(it.key(), it.value());
    // A null string means the switch is gone, an empty one that it is set without a value, so this
    // has to test isNull and not isEmpty. If -B=4096 was typed and the panel reports size 0, B
    // maps to a null string and disappears; a ticked turbo box maps to "" and adds T.
    for (auto it = replaced.constBegin(); it != replaced.constEnd(); ++it)
        if (!it.value().isNull())
            frame.addSwitch(it.key(), it.value());
    frame.enterContext(label);
    // There is no caller left to hand a false to, so the error has to be printed here.
    if (!rest(*parser, frame))
        parser->printError(frame);
}

// Declared ahead because the two functions call each other: sendFile asks for a missing file
// through askForFile, whose answer runs sendFile again with the chosen path.
bool sendFile(QRUserParser& parser, QRCommand& frame, const QString& nick, QString file);

// DCC.SEND without a file: the send panel (sending) or a save panel in the receive folder
// (receiving, -G) asks for it; cancelled, nothing happens.
bool askForFile(QRCommand& frame, const QString& nick, const QRDCCTransferRequest& request)
{
    QRCommandServices* services = QRCommandServices::shared();
    // Copied, since the callbacks run after this frame has ended and must not refer to it.
    const QHash<QString, QString> switches = frame.switches();
    IRCConnection* connection = dccCommandConnection(frame.context());
    bool opened = false;
    // Set by sendFile before the call; it decides which of the two panels opens.
    if (request.usesForSend) {
        // The panel starts out with what the command line already said, so the user sees the typed
        // switches as its initial settings.
        QRCommandServices::DCCSendChoice preset;
        preset.nick = nick;
        // 0 tells the panel that the context has no connection.
        preset.connectionID = connection ? connection->contextID() : 0;
        preset.bufferSize = request.bufferSize;
        preset.turbo = request.turbo;
        preset.useSSL = request.useSSL;
        preset.connectionRequired = request.connection != nullptr;
        opened = services && services->chooseDCCSendFile(preset, [switches](const QRCommandServices::DCCSendChoice& choice,
                                                                            IRCConnection* chosen) {
            // The panel's block size and boxes stand for -B, -T and -S.
            const QHash<QString, QString> replaced{
                {QStringLiteral("B"), choice.bufferSize > 0 ? QString::number(choice.bufferSize) : QString()},
                {QStringLiteral("T"), choice.turbo ? QStringLiteral("") : QString()},
                {QStringLiteral("S"), choice.useSSL ? QStringLiteral("") : QString()},
            };
            // The rest runs in the connection chosen in the panel, not in the context the command
            // came from, and with the panel's nick, which may differ from the typed one.
            runLater(chosen, switches, QStringLiteral("dcc.send"), replaced,
                     [choice](QRUserParser& parser, QRCommand& frame) { return sendFile(parser, frame, choice.nick, choice.file); });
        });
    } else {
        // The context can be closed while the panel is open. The guarded pointer then becomes
        // null, and the resumed command runs without a context instead of using a deleted one.
        const QPointer<QRContext> context(frame.context());
        opened = services && services->chooseFile(
            QRCommandServices::FilePanel::Save, QStringLiteral("Receive %1's file as").arg(nick),
            QDir::cleanPath(Paths::expandFolder(QuorPreferences::sharedPreferences()->dccRecvFilePath())),
            [switches, context, nick](const QString& path) {
                // No switch is replaced here, so -G is still set and the resumed sendFile takes
                // the receiving branch again.
                runLater(context, switches, QStringLiteral("dcc.send"), {},
                         [nick, path](QRUserParser& parser, QRCommand& frame) { return sendFile(parser, frame, nick, path); });
            });
    }
    // Reached both when there are no command services and when the panel could not be opened.
    if (!opened)
        return warnAndLeave(frame, request.usesForSend ? QStringLiteral("Missing filename: there is no send panel to choose one")
                                                       : QStringLiteral("Missing filename: there is no save panel to choose one"));
    // The command ends normally while the panel is still open; the transfer depends on the later
    // answer.
    return frame.leaveContext();
}

bool sendFile(QRUserParser& parser, QRCommand& frame, const QString& nick, QString file)
{
    QRDCCTransferRequest request;
    bool result = true;
    // Filled before the file name is looked at, because the send panel is preset from the request.
    // It also means that a connection problem is reported before any panel opens.
    if (!fillRequest(parser, frame, nick, request, &result))
        return result;
    // The presence of -G turns the command into a receive and its value is the file size: -G=1000
    // expects 1000 bytes, and a bare -G gives 0.
    const std::optional<QString> receive = frame.switchWithName(QStringLiteral("G"));
    request.usesForSend = !receive;
    if (file.isEmpty())
        return askForFile(frame, nick, request);
    // file is taken by value so that it can be rewritten here.
    file = Paths::expandTilde(file);
    // When receiving, the path is where the file will go, so it need not exist and is not checked.
    if (receive) {
        request.fileSize = receive->toULongLong();
        request.file = file;
    } else {
        // When sending, the file must exist now. Directories are tested first only to give them a
        // warning of their own, as isFile would refuse them as well.
        const QFileInfo info(file);
        if (info.isDir())
            return warnAndLeave(frame, QStringLiteral("The file %1 appear to be a directory").arg(file));
        if (!info.isFile())
            return warnAndLeave(frame, QStringLiteral("I cannot open the file %1!").arg(file));
        // The absolute path keeps the transfer independent of later changes to the working
        // directory.
        request.file = info.absoluteFilePath();
        request.fileSize = quint64(info.size());
    }
    return runRequest(frame, request);
}

bool cmdDCCSend(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.send"));
    QString nick;
    QString file;
    // The file is the whole rest of the line, so a path with blanks needs no quotes here. It may
    // be empty, which leads to the panel, whereas a missing nick is refused.
    if (!parser.parseCmdSingleToken(frame, nick) || !parser.parseCmdFinalPart(frame, file))
        return false;
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    return sendFile(parser, frame, nick, file.trimmed());
}

// The nick of a DCC.CHAT or DCC.AUDIOSTREAM (the rest of the line) and the request for it. False
// when the command ends there, with what it returns in *result.
bool fillNickRequest(QRUserParser& parser, QRCommand& frame, QRDCCTransferRequest& request, bool* result)
{
    QString nick;
    // The parse failure is passed through *result as well, so the callers have a single way out
    // and need not tell it from a warning.
    if (!parser.parseCmdFinalPart(frame, nick)) {
        *result = false;
        return false;
    }
    nick = nick.trimmed();
    if (nick.isEmpty()) {
        *result = warnAndLeave(frame, QStringLiteral("Missing nick"));
        return false;
    }
    return fillRequest(parser, frame, nick, request, result);
}

bool cmdDCCChat(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.chat"));
    QRDCCTransferRequest request;
    bool result = true;
    if (!fillNickRequest(parser, frame, request, &result))
        return result;
    // fillRequest makes the request passive unless -C is given, so the listening side of a chat
    // counts as the sender and the connecting side as the receiver.
    request.usesForSend = request.passive;
    return runRequest(frame, request, Run::Chat);
}

// DCC.AUDIOSTREAM [switches] nick: a voice chat; -G=rate,size,channels,codec number; -W with its
// window.
bool cmdDCCAudioStream(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.audiostream"));
    QRDCCTransferRequest request;
    bool result = true;
    if (!fillNickRequest(parser, frame, request, &result))
        return result;
    QRDCCAudioFormatRequest format;
    // -G means the audio format here, not receiving as in DCC.SEND. Without a value the format
    // keeps its defaults, and given is not set.
    if (const std::optional<QString> value = frame.switchWithName(QStringLiteral("G")); value && !value->isEmpty()) {
        const QStringList fields = value->split(u',');
        format.given = true;
        // Missing fields read as empty strings and become 0, so the list may stop early:
        // "8000,16,1" gives rate 8000, size 16, one channel and codec 0.
        format.sampleRate = fields.value(0).trimmed().toInt();
        format.sampleSize = fields.value(1).trimmed().toInt();
        format.channelCount = fields.value(2).trimmed().toInt();
        format.codecID = fields.value(3).trimmed().toInt();
    }
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    if (!dcc)
        return warnAndLeave(frame, QStringLiteral("DCC audio chats are not available"));
    QString error;
    // Follows the same rule as runRequest, where a refusal is shown only if it has a text. It has
    // its own call because of the format and the window switch.
    if (!dcc->runAudioChat(request, format, frame.hasSwitch(QStringLiteral("W")), &error) && !error.isEmpty())
        frame.warning(error);
    return frame.leaveContext();
}

// The arguments of DCC.RECV and DCC.GET: a nick, a file and the rest of the line, trimmed.
struct NickAndFile {
    QString nick;
    QString file;
    QString rest;
};
bool parseNickAndFile(QRUserParser& parser, QRCommand& frame, NickAndFile& arguments)
{
    // The file is a single word here, unlike in DCC.SEND, because a further argument follows it.
    // The && chain stops at the first part that fails to parse.
    if (!parser.parseCmdSingleToken(frame, arguments.nick) || !parser.parseCmdSingleToken(frame, arguments.file)
        || !parser.parseCmdFinalPart(frame, arguments.rest))
        return false;
    arguments.rest = arguments.rest.trimmed();
    return true;
}

// The DCC request's word as the switches make it: -S puts S before it, then -T puts T ("TSGET").
QString requestWord(const QRCommand& frame, QString word)
{
    // The word is built from right to left, so the order of the two tests matters: RSEND becomes
    // SRSEND and then TSRSEND.
    if (frame.hasSwitch(QStringLiteral("S")))
        word.prepend(u'S');
    if (frame.hasSwitch(QStringLiteral("T")))
        word.prepend(u'T');
    return word;
}

bool cmdDCCRecv(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.recv"));
    NickAndFile arguments;
    if (!parseNickAndFile(parser, frame, arguments))
        return false;
    // The third field is named size here and rest in DCC.GET; it is the same remainder of the
    // line.
    const auto& [nick, file, size] = arguments;
    if (nick.isEmpty())
        return frame.error(QRError::NotEnoughParameters, QStringLiteral("Missing target nickname"));
    if (file.isEmpty())
        return frame.error(QRError::NotEnoughParameters, QStringLiteral("Missing filename"));
    // The size has to be given because the receiving side cannot look it up, and it is checked
    // before toULongLong, which would turn bad text into 0 without a sign of it.
    if (!QuorExtension::isUnsignedNum(size))
        return frame.error(QRError::NotEnoughParameters, QStringLiteral("The file size is not an positive number"));
    QRDCCTransferRequest request;
    bool result = true;
    if (!fillRequest(parser, frame, nick, request, &result))
        return result;
    // Set after fillRequest, which leaves the direction and the file to its callers.
    request.usesForSend = false;
    request.file = file;
    request.fileSize = size.toULongLong();
    return runRequest(frame, request);
}

// Offers file to nick for a DCC GET; without a file an open panel asks for one.
bool offerFile(QRUserParser& parser, QRCommand& frame, const QString& nick, QString file)
{
    bool result = true;
    // DCC.RSEND has made this check already, but the function is also entered from a panel's
    // answer, where the connection may have gone in the meantime.
    IRCConnection* connection = requireConnection(parser, frame, Need::Connection, &result);
    if (!connection)
        return result;
    if (file.isEmpty()) {
        QRCommandServices* services = QRCommandServices::shared();
        // As in askForFile, the switches are copied and the context is guarded, because the answer
        // comes after the frame has ended.
        const QHash<QString, QString> switches = frame.switches();
        const QPointer<QRContext> context(frame.context());
        if (!services
            || !services->chooseFile(QRCommandServices::FilePanel::Open, QStringLiteral("Offer a file to %1").arg(nick),
                                     QDir::cleanPath(Paths::expandFolder(QuorPreferences::sharedPreferences()->dccRecvFilePath())),
                                     [switches, context, nick](const QString& path) {
                                         // The switches go along unchanged, so -S and -T still
                                         // shape the request word after the panel.
                                         runLater(context, switches, QStringLiteral("dcc.rsend"), {},
                                                  [nick, path](QRUserParser& parser, QRCommand& frame) {
                                                      return offerFile(parser, frame, nick, path);
                                                  });
                                     }))
            return warnAndLeave(frame, QStringLiteral("Missing filename: there is no file panel to choose one"));
        return frame.leaveContext();
    }
    file = Paths::expandTilde(file);
    const QFileInfo info(file);
    // Only directories are refused here; a file that does not exist is left to shareFile, whose
    // refusal gives the warning below.
    if (info.isDir())
        return warnAndLeave(frame, QStringLiteral("The file %1 appear to be a directory").arg(file));
    QString name = info.fileName();
    // Blanks separate the fields of the request, so "my song.mp3" is offered as "my_song.mp3". The
    // file is shared under the same changed name, which is the one the other side will ask for.
    name.replace(u' ', u'_');
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    if (!dcc)
        return warnAndLeave(frame, QStringLiteral("DCC is not running"));
    // Shared before the offer is sent, so that an immediate answer finds the file. The mask limits
    // it to this nick, and 120 stands where SHAREDFILE.ADD passes its timeout in seconds.
    if (!dcc->shareFile(name, info.absoluteFilePath(), quint64(info.size()), nick + QStringLiteral("!*@*"), 120))
        return warnAndLeave(frame, QStringLiteral("I cannot open the file %1!").arg(file));
    const QString type = requestWord(frame, QStringLiteral("RSEND"));
    // The literal is split after \x01 because D and C are hexadecimal digits and would otherwise
    // be read as part of the escape. A 4096 byte song goes out as DCC RSEND my_song.mp3 4096
    // between the two delimiters.
    connection->sendCommand(QStringLiteral("PRIVMSG %1 :\x01" "DCC %2 %3 %4\x01").arg(nick, type, name).arg(quint64(info.size())));
    return frame.leaveContext();
}

bool cmdDCCRSend(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.rsend"));
    bool result = true;
    // Checked before the arguments are read; the connection itself is not kept, since offerFile
    // fetches it again.
    if (!requireConnection(parser, frame, Need::Connection, &result))
        return result;
    QString nick;
    QString file;
    if (!parser.parseCmdSingleToken(frame, nick) || !parser.parseCmdFinalPart(frame, file))
        return false;
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    return offerFile(parser, frame, nick, file.trimmed());
}

bool cmdDCCGet(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.get"));
    NickAndFile arguments;
    if (!parseNickAndFile(parser, frame, arguments))
        return false;
    const auto& [nick, file, rest] = arguments;
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    if (file.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing filename"));
    // Taken through the DCC lookup, so the command also works inside a DCC chat, using the
    // connection the chat came by.
    IRCConnection* connection = dccCommandConnection(frame.context());
    if (!connection)
        return warnAndLeave(frame, QStringLiteral("Invalid irc connection"));
    bool result = true;
    if (!registeredOrHeld(parser, frame, connection, true, &result))
        return result;
    // Only the part after the last slash is requested. Without a slash lastIndexOf gives -1, so
    // mid starts at 0 and keeps the whole name.
    QString name = file.mid(file.lastIndexOf(u'/') + 1);
    // Here a name with blanks is quoted, not changed, because it has to match what the other side
    // offers: "a b.txt" goes out within quotes.
    if (name.contains(u' '))
        name = u'"' + name + u'"';
    QString request = QStringLiteral("DCC %1 %2").arg(requestWord(frame, QStringLiteral("GET")), name);
    // The optional number is converted and written out again, so text that is not a number is sent
    // as 0.
    if (!rest.isEmpty())
        request += u' ' + QString::number(rest.toLongLong());
    // The request is appended and not passed through arg, so a percent sign in the file name is
    // not taken for a place marker.
    connection->sendCommand(QStringLiteral("PRIVMSG %1 :\x01").arg(nick) + request + u'\x01');
    return frame.leaveContext();
}

// The panel commands read their parameters and block; the sheet or panel opens on the main
// window and, once the user accepts it, runs the block in the chosen connection's context.
int connectionIDParameter(const QStringList& params, qsizetype index)
{
    // Yields 0, meaning no particular connection, when the parameter is missing, not a number,
    // zero or negative: "3" gives 3, while "-2" and "abc" both give 0.
    bool ok = false;
    const int id = index < params.size() ? params.at(index).trimmed().toInt(&ok) : 0;
    return ok && id > 0 ? id : 0;
}

bool cmdDCCSendPanel(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.sendpanel"));
    QStringList params;
    QString code;
    // The parameters have to be read before the block, as they stand in that order in the
    // statement. The block is kept as text and is not run here.
    if (!readParameters(parser, frame, params) || !readBlockText(parser, frame, code))
        return false;
    // value returns an empty string past the end of the list, so each parameter may be left out.
    // Their order is nick, folder, connection.
    const QString nick = params.value(0).trimmed();
    const QString directory = Paths::expandTilde(params.value(1).trimmed());
    QRCommandServices* services = QRCommandServices::shared();
    if (!services || !services->dccSendPanel(nick, directory, connectionIDParameter(params, 2), code))
        return warnAndLeave(frame, QStringLiteral("The DCC send panel is not available"));
    return frame.leaveContext();
}

bool cmdDCCChatPanel(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("dcc.chatpanel"));
    QStringList params;
    QString code;
    if (!readParameters(parser, frame, params) || !readBlockText(parser, frame, code))
        return false;
    QRCommandServices* services = QRCommandServices::shared();
    // The chat sheet has no folder parameter, so the connection comes second here and not third.
    if (!services || !services->dccChatPanel(params.value(0).trimmed(), connectionIDParameter(params, 1), code))
        return warnAndLeave(frame, QStringLiteral("The DCC chat sheet is not available"));
    return frame.leaveContext();
}

} // namespace

// Links each key to its function; the handlers are local to this source and are reachable only
// through the table.
void DCCCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdDCCSend"), cmdDCCSend);
    table.registerHandler(QStringLiteral("cmdDCCRecv"), cmdDCCRecv);
    table.registerHandler(QStringLiteral("cmdDCCChat"), cmdDCCChat);
    table.registerHandler(QStringLiteral("cmdDCCAudioStream"), cmdDCCAudioStream);
    table.registerHandler(QStringLiteral("cmdDCCRSend"), cmdDCCRSend);
    table.registerHandler(QStringLiteral("cmdDCCGet"), cmdDCCGet);
    table.registerHandler(QStringLiteral("cmdDCCSendPanel"), cmdDCCSendPanel);
    table.registerHandler(QStringLiteral("cmdDCCChatPanel"), cmdDCCChatPanel);
}
