#pragma once
// What the built-in functions share: the call-stack label every call runs under, the exact-class
// tests of contexts, the connection of the running frame and the list result. Called on the
// thread of the script that runs the function.
#include "QRCommand.h"
#include <QString>
#include <QStringList>

class IRCConnection;
class QRContext;

namespace FunctionSupport {

// Enters the frame's call-stack context under the function's label ("$channel") for the length
// of one call and leaves it exactly once, whichever way the call ends.
class Scope {
public:
    Scope(QRCommand& frame, const QString& label) : m_frame(frame) { m_frame.enterContext(label); }
    ~Scope() { m_frame.leaveContext(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    QRCommand& m_frame;
};

// True when context is exactly of the class (a query is no channel, a subclass never counts).
bool isExactly(const QRContext* context, const char* className);
inline constexpr const char* IRCConnectionClass = "IRCConnection";
inline constexpr const char* IRCChannelClass = "IRCChannel";
inline constexpr const char* IRCQueryClass = "IRCQuery";
inline constexpr const char* DCCChatClass = "QRDCCChat";

// The connection the running frame works on: its context's connection for a channel or a query,
// the context itself when it is a connection; null otherwise.
IRCConnection* connectionOfFrame(const QRCommand& frame);

// Parameter index, or an empty text when it is absent.
inline QString param(const QStringList& params, qsizetype index)
{
    return index < params.size() ? params.at(index) : QString();
}

// The integer value of a parameter when it is one (leading white space, sign and digits).
std::optional<int> intParam(const QStringList& params, qsizetype index);

// Delivers elements as the call's list result (an array, a dictionary or a ","-joined text).
void returnList(QRCommand& frame, const QStringList& elements, QString& buffer);

} // namespace FunctionSupport
