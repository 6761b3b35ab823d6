#pragma once
// The listings that EXTPROC, IGNORE and NOTIFY show when called without arguments: the running
// processes, the ignore list of a connection and the notify list as a connection sees it. Any
// thread that runs scripts may call these.
class IRCConnection;
class QRContext;
class QRUserParser;

namespace CommandListings {
void showProcessList(QRUserParser& parser, QRContext* context);
void showIgnoreList(QRUserParser& parser, IRCConnection* connection, QRContext* context);
void showNotifyList(QRUserParser& parser, IRCConnection* connection, QRContext* context);
}
