#pragma once
// The two listeners of script events besides the script handlers: the user's running scripts (the
// automation host fills this in) and the plug-ins that subscribed to an event. Each is a small
// interface its owner registers once (QREventDispatch::set...); tests register fakes. With nothing
// registered an event reaches the script handlers only. Called from any thread that fires events.
#include <QByteArray>
#include <QList>
#include <QHashFunctions>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <memory>

// A quick first test of whether anything listens to an event name, asked for every event a
// connection thread might fire: each name stands for one bit of 64 (a hash of its text), and a
// set of names for the union of their bits. A name whose bit is clear in a set's mask is not in
// the set; one whose bit is set may be, and is looked up.
namespace QREventNameFilter {

inline quint64 bitOf(QStringView name)
{
    return quint64(1) << (qHash(name) % 64);
}

} // namespace QREventNameFilter

// The user's running scripts: their handler named after an event is called with the connection's
// context id followed by the event's parameters.
class QREventScriptTargets {
public:
    virtual ~QREventScriptTargets() = default;
    virtual int numberOfRunningAS() const = 0;
    // Whether a loaded script has the handler of the event (named, or the numeric reply's when
    // raw). Answered on the caller's thread without a lock or a wait: the dispatch asks it before
    // it builds the handler's parameters.
    virtual bool hasHandlerForEvent(const QString& type, bool raw) const = 0;
    // True when a script's handler took the event (the caller then shows nothing of its own).
    virtual bool executeHandler(const QString& type, const QVariantList& params) = 0;
    virtual bool executeRawHandler(const QString& numeric, const QVariantList& params) = 0;
};

// One plug-in subscription: the object and the name of its invokable method that takes the event's
// dictionary (QVariantMap).
// keepAlive, when set, holds the plug-in the target belongs to, so a delivery from a copy of the
// list never calls into a plug-in that was dropped meanwhile.
struct QREventPluginTarget {
    QPointer<QObject> target;
    QByteArray method;
    std::shared_ptr<void> keepAlive;
};

// The plug-ins' subscriptions to events (named or numeric).
class QREventPluginTargets {
public:
    virtual ~QREventPluginTargets() = default;
    virtual bool hasTargetsForEvent(const QString& type) const = 0;
    // A copy of the subscriptions of the event, in order.
    virtual QList<QREventPluginTarget> targetsForEvent(const QString& type) const = 0;
    // Drops the subscription of target (null for a freed one) and method to the event.
    virtual void removeEvent(const QString& type, const QObject* target, const QByteArray& method) = 0;
};
