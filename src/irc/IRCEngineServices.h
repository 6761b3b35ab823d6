#pragma once
// What the IRC engine asks of parts that are built on top of it: the script interpreter's events,
// the user's actions, and the channel model's waits. Each is a small interface the owning layer
// implements and registers once at start-up; tests register fakes. With nothing registered the
// engine behaves as if no script handler, no action and no channel existed.
//
// Registration happens before the first connection starts; the getters are lock-free reads and
// may be called from any thread.

#include <QString>
#include <QStringList>
#include <atomic>

class QRContext;
class IRCConnection;

// The script events of the interpreter. The engine asks whether an event would trigger before it
// builds the parameters. A true result of a do... call means a handler halted the event.
class IRCScriptEvents {
public:
    virtual ~IRCScriptEvents() = default;
    virtual bool checkIfTriggeringEventForType(const QString& type) const = 0;
    virtual bool doEventForType(const QString& type, QRContext* context, const QStringList& params) = 0;
    // The numeric events, keyed by the three-digit numeric as text.
    virtual bool checkIfTriggeringRawEventForType(const QString& numeric) const = 0;
    virtual bool doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params) = 0;
    // Runs script text (a profile's start and end scripts) in context.
    virtual void parseCommandBuffer(const QString& script, QRContext* context, const QStringList& params) = 0;
};

// The user's actions, evaluated by handlers after their script event.
class IRCActions {
public:
    virtual ~IRCActions() = default;
    virtual void evaluateActions(const QString& type, QRContext* context, const QStringList& params) = 0;
};

// What the dispatcher needs to know of a connection's channels before the channel model exists
// in this layer: whether a channel waits for the answer to a request the engine sent by itself.
class IRCChannelWaits {
public:
    enum class Wait { Names, Who, Modes, BanExceptions, InviteList };
    virtual ~IRCChannelWaits() = default;
    // False when the connection has no channel of that name.
    virtual bool channelWaits(const IRCConnection* connection, const QString& channel, Wait wait) const = 0;
};

namespace IRCEngineServices {
// Null clears a registration. The registered objects must outlive every connection.
void setScriptEvents(IRCScriptEvents* events);
void setActions(IRCActions* actions);
void setChannelWaits(IRCChannelWaits* waits);
IRCScriptEvents* scriptEvents();
IRCActions* actions();
IRCChannelWaits* channelWaits();

// Fires a script event when a handler for it exists: true when a handler halted it.
bool fireEvent(const QString& type, QRContext* context, const QStringList& params);
} // namespace IRCEngineServices
