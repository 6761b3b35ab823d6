#pragma once
// Listeners to every line that crosses a connection's socket, both ways, as the transport reads
// and writes it: a received line as soon as it is cut from the stream (before the connection
// handles it), a sent one when the socket takes it (after the send queue), so the lines of one
// connection reach a listener in the order they crossed the socket. The proxy's login exchange is
// not IRC and is not reported. Listeners are called on the connection's thread: they must be
// quick and hand their work on. Any thread may add or remove a listener; once removeListener
// returns, the listener is not running and is never called again.
#include <QByteArray>
#include <QString>
#include <functional>

namespace QRWireTap {

enum class Direction { Received, Sent };

struct Line {
    QString contextID;  // the connection's context id
    Direction direction;
    QByteArray bytes;   // the line without its CR LF
    quint32 encoding;   // the connection's text encoding (a TextCodec number)
};

using Listener = std::function<void(const Line&)>;

// Returns the id to remove the listener with.
int addListener(Listener listener);
void removeListener(int id);
// Whether any listener is registered (lock-free; the transport asks before it builds a Line).
bool isListenedTo();
// Hands the line to every listener.
void report(const Line& line);

} // namespace QRWireTap
