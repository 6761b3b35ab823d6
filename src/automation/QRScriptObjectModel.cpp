/*
 * Reads and changes the running program's objects by a path of keys and selectors, such as
 * "connections", "0", "channels", "name:#a". resolve walks the path from the application and gives
 * each pair to select, which picks one object from the list made by elements; relative selectors
 * and the ends of ranges lead back into select. value, count, setValue, insert and remove resolve
 * their path first and then act on what was found. Users and ignore entries are held by ID and
 * looked up again when a property is read, so one that has gone gives nothing. The shared state is
 * the services pointer and the record of unanswered away requests.
 */
#include "QRScriptObjectModel.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "Paths.h"
#include "QRIgnore.h"
#include "QRIgnoreManager.h"
#include "QRNotify.h"
#include "QRNotifyList.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "SoundFiles.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <atomic>

namespace {

// Written with release and read with acquire order, so a thread that sees the pointer also sees
// the object as it was before it was set. Nothing here deletes the object: whoever sets it keeps
// it alive while it is in use.
std::atomic<QRScriptModelServices*> s_services{nullptr};

using Object = QRScriptObject;
using Kind = QRScriptObject::Kind;

// Gives "" for null, so the class comparisons built on it simply fail for a null context and need
// no check of their own.
const char* className(const QRContext* context)
{
    return context ? context->metaObject()->className() : "";
}

bool isClass(const QRContext* context, const char* name) { return qstrcmp(className(context), name) == 0; }

// The kind is tested as well as the class because an ignore entry also carries its connection in
// context; without that test the entry would be taken for the connection itself.
IRCConnection* connectionOf(const Object& object)
{
    return object.kind == Kind::Context && isClass(object.context, "IRCConnection")
        ? static_cast<IRCConnection*>(object.context.data())
        : nullptr;
}

// The channel or query the object is.
IRCChannel* channelOf(const Object& object)
{
    // A user object carries its channel too, so the kind must be tested here as well. The result
    // is null when the object was made without the shared pointer, even if its class fits.
    return object.kind == Kind::Context && (isClass(object.context, "IRCChannel") || isClass(object.context, "IRCQuery"))
        ? object.channel.get()
        : nullptr;
}

// Leaves the channel pointer empty, which suits connections and other contexts that are not
// channels or queries.
Object contextObject(QRContext* context)
{
    Object object;
    object.kind = Kind::Context;
    object.context = context;
    return object;
}

// Holds the shared pointer beside the plain one, so the channel lives at least as long as the
// object that names it.
Object channelObject(const IRCChannelPtr& channel)
{
    Object object = contextObject(channel.get());
    object.channel = channel;
    return object;
}

// The channel or query context as a shared pointer, from the connection that holds it.
IRCChannelPtr sharedChannel(QRContext* context)
{
    IRCConnection* connection = QRUserParser::connectionForContext(context);
    if (!connection)
        return nullptr;
    // A shared pointer must not be made anew from the plain one, as that would give the channel a
    // second owner count; the connection's own pointer is searched for and copied instead.
    for (const IRCChannelPtr& channel : connection->channelsAndQueries()) {
        if (channel.get() == context)
            return channel;
    }
    return nullptr;
}

// A context of the registry as an object (channels and queries kept alive while used).
Object objectForContext(QRContext* context)
{
    // When the connection no longer lists the channel, the object is made without the shared
    // pointer. It still has a name and an ID, but channelOf answers null for it and its "users"
    // key is unknown.
    if (isClass(context, "IRCChannel") || isClass(context, "IRCQuery")) {
        if (IRCChannelPtr channel = sharedChannel(context))
            return channelObject(channel);
    }
    return contextObject(context);
}

// One ignore type: the name scripts use and its single bit in the type mask.
struct IgnoreName {
    const char* name;
    int bit;
};
// In the order the names are read back.
constexpr IgnoreName IgnoreNames[] = {
    {"privates", 0x1}, {"publics", 0x2},  {"notices", 0x20}, {"CTCPs", 0x80}, {"invites", 0x10},
    {"wallops", 0x8},  {"walls", 0x4},    {"crap", 0x100},   {"notes", 0x40},
};
// The nine bits of the table together. A row with a new bit has to be added here too, or "all"
// would leave that type out.
constexpr int AllIgnoreTypes = 0x1FF;

// Finds the entry by ID in the connection's current list and returns a copy, so a change to it
// must be written back with replaceIgnore. A result also promises that the context is a connection
// with an ignore manager, which the callers rely on when they cast.
std::optional<QRIgnore> ignoreOf(const Object& object)
{
    auto* connection = qobject_cast<IRCConnection*>(object.context.data());
    if (object.kind != Kind::Ignore || !connection || !connection->ignoreManager())
        return std::nullopt;
    for (const QRIgnore& ignore : connection->ignoreManager()->ignores()) {
        if (ignore.uniqueID() == object.uniqueID)
            return ignore;
    }
    return std::nullopt;
}

// Matches by ID and not by the nick stored in the object, which may be older than the channel's
// list. The result is a copy, or nullopt once the user is no longer in the channel.
std::optional<IRCUser> userOf(const Object& object)
{
    if (object.kind != Kind::User || !object.channel)
        return std::nullopt;
    for (const IRCUser& user : object.channel->users()) {
        if (user.uniqueID() == object.uniqueID)
            return user;
    }
    return std::nullopt;
}

// A range selector: "1..3", "..2", "-2..", ".."; of the application's connections and contexts an
// end may also be a selector of either key prefixed by it ("contexts:name:#a..connections:-1").
const QRegularExpression& rangeSelector()
{
    // The first end is matched as short as possible but grows when the rest does not fit:
    // "contexts:name:a..b..2" splits into "contexts:name:a..b" and "2", since "b..2" is no valid
    // end. A plain "name:a..b" does not match at all and stays an ordinary name selector.
    static const QRegularExpression range(QStringLiteral(
        "^(-?\\d*|(?:contexts|connections):.+?)\\.\\.(-?\\d*|(?:contexts|connections):.+)$"));
    return range;
}

// Whether a range's end is a selector of a key of its own ("contexts:...", "connections:...").
bool isKeyedEnd(const QString& end)
{
    return end.startsWith(QLatin1String("contexts:")) || end.startsWith(QLatin1String("connections:"));
}

// The first and last position a range selector names in a list of size elements: an open end is
// the list's end, a negative one counts from the end, ends beyond the list are cut to it, and a
// start after the end is swapped with it. An empty list has no positions: nullopt.
std::optional<std::pair<qsizetype, qsizetype>> rangeBounds(const QRegularExpressionMatch& match, qsizetype size)
{
    if (size <= 0)
        return std::nullopt;
    // In a list of 5, "-2.." gives 3 and 4, "3..1" gives 1 and 3, and "2..9" gives 2 and 4. A
    // range wholly beyond the end, such as "10..12", is cut to the last element, not to nothing.
    auto position = [size](const QString& text, qsizetype open) {
        if (text.isEmpty())
            return open;
        const qsizetype at = text.toLongLong();
        return qBound(qsizetype(0), at < 0 ? at + size : at, size - 1);
    };
    // The open value differs for the two ends, so ".." covers the whole list.
    qsizetype start = position(match.captured(1), 0);
    qsizetype end = position(match.captured(2), size - 1);
    if (start > end)
        std::swap(start, end);
    return std::pair{start, end};
}

// Away states asked for and not yet answered by the server, by connection ID, with the state the
// connection had when it was asked. One record for every model: D-Bus callers and scripts ask
// the same connections. Main thread.
struct AwayAsked {
    bool away = false;
    bool wasAway = false;
};
// The entries are read and changed without a lock, which holds only as long as callers stay on the
// main thread.
QHash<int, AwayAsked>& awayAsked()
{
    static QHash<int, AwayAsked> asked;
    return asked;
}

// Always returns false, so that a bool method can end with "return fail(...)" or "done ||
// fail(...)". Methods that return an optional call it for the message and return nullopt
// themselves. A null error is allowed and drops the text.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// A registry set on the model goes before the shared one. The model's methods must ask for it
// here, or one request could mix contexts of two registries.
QuorConnectionController* QRScriptObjectModel::registry() const
{
    return m_registry ? m_registry : QuorConnectionController::sharedConnectionController();
}

QRScriptModelServices* QRScriptModelServices::shared() { return s_services.load(std::memory_order_acquire); }
void QRScriptModelServices::setShared(QRScriptModelServices* services) { s_services.store(services, std::memory_order_release); }

// Compares exact class names, so a derived class that has no line of its own gives 0, as does a
// null context.
quint32 QRScriptObjectModel::contextType(const QRContext* context)
{
    const char* name = className(context);
    if (!qstrcmp(name, "QRContext"))
        return ContextTypePlain;
    if (!qstrcmp(name, "IRCConnection"))
        return ContextTypeConnection;
    if (!qstrcmp(name, "IRCChannel"))
        return ContextTypeChannel;
    if (!qstrcmp(name, "IRCQuery"))
        return ContextTypeQuery;
    if (!qstrcmp(name, "QRDCCChat"))
        return ContextTypeDCCChat;
    if (!qstrcmp(name, "QRDCCSend"))
        return ContextTypeDCCSend;
    if (!qstrcmp(name, "QRDCCAudioChat"))
        return ContextTypeDCCAudio;
    return 0;
}

QStringList QRScriptObjectModel::ignoreTypeNames(int types)
{
    // "all" is given only when every known bit is set; bits outside the table have no name and are
    // passed over. For example, 0x21 gives "privates" and "notices", and 0 gives an empty list.
    if ((types & AllIgnoreTypes) == AllIgnoreTypes)
        return {QStringLiteral("all")};
    QStringList names;
    for (const IgnoreName& entry : IgnoreNames) {
        if (types & entry.bit)
            names << QString::fromLatin1(entry.name);
    }
    return names;
}

// Reverses ignoreTypeNames without regard to case or order. A name that is not in the table adds
// nothing and raises no error, so a list of unknown names gives 0.
int QRScriptObjectModel::ignoreTypesFromNames(const QStringList& names)
{
    int types = 0;
    for (const QString& name : names) {
        if (name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
            types |= AllIgnoreTypes;
        for (const IgnoreName& entry : IgnoreNames) {
            if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
                types |= entry.bit;
        }
    }
    return types;
}

// select reads "uniqueID" and "name" back from this map to match "id:" and "name:" selectors, so a
// change to these entries also changes which objects a script can find.
QVariantMap QRScriptObjectModel::describe(const QRScriptObject& object)
{
    QVariantMap out;
    auto put = [&out](const char* kind, const QVariant& id, const QString& name) {
        out.insert(QStringLiteral("class"), QString::fromLatin1(kind));
        out.insert(QStringLiteral("uniqueID"), id);
        out.insert(QStringLiteral("name"), name);
    };
    switch (object.kind) {
    case Kind::Application:
        put("application", 0, QStringLiteral("Quor"));
        break;
    case Kind::Context: {
        // Stays "context" for a plain context and for a class that contextType does not know.
        const char* kind = "context";
        switch (contextType(object.context)) {
        case ContextTypeConnection: kind = "connection"; break;
        case ContextTypeChannel: kind = "channel"; break;
        case ContextTypeQuery: kind = "query"; break;
        case ContextTypeDCCChat: kind = "dccChat"; break;
        case ContextTypeDCCSend: kind = "dccSend"; break;
        case ContextTypeDCCAudio: kind = "dccAudioChat"; break;
        default: break;
        }
        // An object whose context is null is still described, with ID 0 and an empty name.
        put(kind, object.context ? object.context->contextID() : 0,
            object.context ? object.context->contextName() : QString());
        break;
    }
    // ID and nick are those stored when the list was made; the channel is not asked again here.
    case Kind::User:
        put("user", object.uniqueID, object.name);
        break;
    case Kind::Notify:
        put("notify", object.notify ? object.notify->uniqueID() : 0, object.notify ? object.notify->nick() : QString());
        break;
    case Kind::Ignore:
        put("ignore", object.uniqueID, object.name);
        break;
    }
    return out;
}

QList<QRScriptObject> QRScriptObjectModel::elements(const QRScriptObject& container, const QString& key,
                                                    bool* known) const
{
    // known starts out true and is cleared where no key fits. An empty list with known true
    // therefore means a valid key with nothing in it, which callers must tell apart from a wrong
    // key. known may not be null.
    QList<Object> out;
    *known = true;
    if (container.kind == Kind::Application) {
        if (key == QLatin1String("connections")) {
            for (IRCConnection* connection : registry()->ircConnections())
                out << contextObject(connection);
        } else if (key == QLatin1String("contexts")) {
            // In the registry's own order, whichever window is in front: a position names the
            // same context however the windows are stacked (the front window's context is
            // "orderedWindows" 0).
            for (QRContext* context : registry()->contexts())
                out << objectForContext(context);
        } else if (key == QLatin1String("orderedWindows")) {
            // Without services the key is still known and the list is empty.
            if (QRScriptModelServices* services = QRScriptModelServices::shared()) {
                for (QRContext* context : services->windowContexts())
                    out << objectForContext(context);
            }
        } else if (key == QLatin1String("notifies")) {
            // The object points to the entry itself, unlike ignores and users, so setValue, insert
            // and remove act on it without looking it up again.
            for (const QRNotifyPtr& notify : QRNotifyList::sharedNotifyList()->notifies()) {
                Object object;
                object.kind = Kind::Notify;
                object.notify = notify;
                out << object;
            }
        } else {
            *known = false;
        }
        return out;
    }
    if (IRCConnection* connection = connectionOf(container)) {
        if (key == QLatin1String("channels") || key == QLatin1String("queries")) {
            for (const IRCChannelPtr& channel : connection->channelsWithClass(key == QLatin1String("channels") ? "IRCChannel" : "IRCQuery"))
                out << channelObject(channel);
        } else if (key == QLatin1String("ignores")) {
            // A connection without an ignore manager has an empty list and not an unknown key.
            // Each object keeps the connection as its context, because ignoreOf needs it to find
            // the entry again.
            if (QRIgnoreManager* ignores = connection->ignoreManager()) {
                for (const QRIgnore& ignore : ignores->ignores()) {
                    Object object;
                    object.kind = Kind::Ignore;
                    object.context = connection;
                    object.uniqueID = ignore.uniqueID();
                    object.name = ignore.nick();
                    out << object;
                }
            }
        } else {
            *known = false;
        }
        return out;
    }
    // The key is part of the condition, so a channel asked for anything else falls through to the
    // unknown key at the end.
    if (IRCChannel* channel = channelOf(container); channel && key == QLatin1String("users")) {
        for (const IRCUser& user : channel->users()) {
            Object object;
            object.kind = Kind::User;
            // The user takes over the container's shared pointer, which keeps the channel alive
            // and lets userOf search its list later.
            object.context = container.context;
            object.channel = container.channel;
            object.uniqueID = user.uniqueID();
            object.name = user.nick();
            out << object;
        }
        return out;
    }
    *known = false;
    return out;
}

std::optional<QRScriptObject> QRScriptObjectModel::select(const QRScriptObject& container, const QString& key,
                                                          const QString& selector, QString* error) const
{
    // A relative selector's base, or a range's end, is a selector again ("after:after:0"): a
    // caller's text may nest them, but not deeper than any script means to.
    if (m_depth >= MaxSelectorDepth) {
        fail(error, QStringLiteral("The selector is nested too deeply"));
        return std::nullopt;
    }
    // The limit was tested before this, so a refused call leaves the count as it was. The guard
    // lowers it on every way out; a missed one would use up the depth for later requests on the
    // same model.
    ++m_depth;
    const auto leave = qScopeGuard([this] { --m_depth; });
    bool known = false;
    const QList<Object> list = elements(container, key, &known);
    if (!known) {
        fail(error, QStringLiteral("No element \"%1\" here").arg(key));
        return std::nullopt;
    }
    if (selector.startsWith(QLatin1String("id:"))) {
        // A text that is no number, as in "id:abc", matches nothing and ends in the same "No ...
        // element" message as an ID that is not there.
        bool ok = false;
        const int id = selector.mid(3).toInt(&ok);
        for (const Object& object : list) {
            if (ok && describe(object).value(QStringLiteral("uniqueID")).toInt() == id)
                return object;
        }
    } else if (selector.startsWith(QLatin1String("name:"))) {
        const QString name = selector.mid(5);
        // Connections match their name exactly; everything else without regard to case.
        const Qt::CaseSensitivity cs = key == QLatin1String("connections") ? Qt::CaseSensitive : Qt::CaseInsensitive;
        // When several elements bear the name, the first in list order is taken.
        for (const Object& object : list) {
            if (describe(object).value(QStringLiteral("name")).toString().compare(name, cs) == 0)
                return object;
        }
    } else if (selector.startsWith(QLatin1String("before:")) || selector.startsWith(QLatin1String("after:"))) {
        return relative(container, key, selector, error);
    } else {
        bool ok = false;
        qsizetype index = selector.toInt(&ok);
        // A range such as "1..3" fails here as well. So it cannot stand in the middle of a path,
        // where exactly one object is needed to go on from.
        if (!ok) {
            fail(error, QStringLiteral("\"%1\" is not a position, id: or name:").arg(selector));
            return std::nullopt;
        }
        // In a list of 4, -1 becomes 3, the last, while -5 becomes -1 and is not found. A single
        // position is not cut to the list as the ends of a range are.
        if (index < 0)
            index += list.size();
        if (index >= 0 && index < list.size())
            return list.at(index);
    }
    fail(error, QStringLiteral("No %1 element %2").arg(key, selector));
    return std::nullopt;
}

std::optional<QRScriptObject> QRScriptObjectModel::relative(const QRScriptObject& container, const QString& key,
                                                            const QString& selector, QString* error) const
{
    const bool after = selector.startsWith(QLatin1String("after:"));
    // Drops "after:" (6 characters) or "before:" (7); what is left is a selector again.
    QString base = selector.mid(after ? 6 : 7);
    const QLatin1String contextsKey("contexts");
    const QLatin1String connectionsKey("connections");
    if (container.kind != Kind::Application || (key != contextsKey && key != connectionsKey)) {
        fail(error, QStringLiteral("Only connections and contexts are counted before and after"));
        return std::nullopt;
    }
    // The base may be counted by another key than the result: "after:connections:0" asked of
    // "contexts" takes the first connection as its base and gives the context that follows it.
    QString baseKey = key;
    for (const QLatin1String other : {contextsKey, connectionsKey}) {
        if (base.startsWith(other + QLatin1Char(':'))) {
            baseKey = other;
            base = base.mid(other.size() + 1);
        }
    }
    // The base: one element, or of a range the first (before) or the last (after).
    std::optional<Object> found;
    if (const QRegularExpressionMatch match = rangeSelector().match(base); match.hasMatch()) {
        const std::optional<QList<Object>> list = rangeElements(container, baseKey, match, error);
        if (!list)
            return std::nullopt;
        // An empty range has no first or last element, so this must be tested before either is
        // taken.
        if (list->isEmpty()) {
            fail(error, QStringLiteral("No %1 element %2").arg(key, selector));
            return std::nullopt;
        }
        found = after ? list->constLast() : list->constFirst();
    } else {
        // "after:after:0" arrives here with the base "after:0", which goes through select back
        // into this method and is counted against the depth limit.
        found = select(container, baseKey, base, error);
        if (!found)
            return std::nullopt;
    }
    // Positions are counted in the registry's context list, whatever the base's key.
    const QList<QRContext*> contexts = registry()->contexts();
    qsizetype at = contexts.indexOf(found->context.data());
    if (at < 0) {
        fail(error, QStringLiteral("%1 is not registered").arg(base));
        return std::nullopt;
    }
    const QList<IRCConnection*> connections = registry()->ircConnections();
    for (;;) {
        // Steps before it looks, so the base itself is never the answer. With the contexts c1, #a,
        // #b, c2, "after:0" asked of "connections" starts at 0, passes over #a and #b and gives
        // c2; asked of "contexts" it gives #a.
        at += after ? 1 : -1;
        if (at < 0 || at >= contexts.size())
            break;
        QRContext* context = contexts.at(at);
        if (key == contextsKey)
            return objectForContext(context);
        // The class test must come first, as the cast is valid only for a connection. The context
        // must also be in the registry's list of connections.
        if (isClass(context, "IRCConnection") && connections.contains(static_cast<IRCConnection*>(context)))
            return contextObject(context);
    }
    fail(error, QStringLiteral("No %1 element %2").arg(key, selector));
    return std::nullopt;
}

std::optional<QList<QRScriptObject>> QRScriptObjectModel::rangeElements(const QRScriptObject& container, const QString& key,
                                                                         const QRegularExpressionMatch& match,
                                                                         QString* error) const
{
    bool known = false;
    const QList<Object> list = elements(container, key, &known);
    if (!known) {
        fail(error, QStringLiteral("No element \"%1\" here").arg(key));
        return std::nullopt;
    }
    const QLatin1String contextsKey("contexts");
    const QLatin1String connectionsKey("connections");
    const QString startText = match.captured(1);
    const QString endText = match.captured(2);
    // Lists such as channels, users or notifies have no place in the registry's context list, so
    // only their own positions can be the ends of a range.
    if (container.kind != Kind::Application || (key != contextsKey && key != connectionsKey)) {
        if (isKeyedEnd(startText) || isKeyedEnd(endText)) {
            fail(error, QStringLiteral("Only connections and contexts take the ends of a range by another key"));
            return std::nullopt;
        }
        // Positions of the list itself; of an empty list, nothing.
        QList<Object> out;
        if (const auto bounds = rangeBounds(match, list.size())) {
            for (qsizetype i = bounds->first; i <= bounds->second; ++i)
                out << list.at(i);
        }
        return out;
    }
    // The application's connections and contexts: the ends are found in the registry's context
    // list, and the range is what lies between them there.
    const QList<QRContext*> contexts = registry()->contexts();
    // Must come before the ends are worked out: the open end is the size less one, which would be
    // -1 here.
    if (contexts.isEmpty())
        return QList<Object>();
    // A position in an empty list names nothing: the range holds nothing.
    const auto isPosition = [](const QString& text) { return !text.isEmpty() && !isKeyedEnd(text); };
    // The lookup of a position below needs at least one element. Open and keyed ends do not use
    // this list, so such a range goes on even when it is empty.
    if (list.isEmpty() && (isPosition(startText) || isPosition(endText)))
        return QList<Object>();
    // Turns one end into an index in the context list, whatever key it was given by. On nullopt
    // the error is already set, either by select or by the check for a registered context.
    const auto position = [&](const QString& text, qsizetype open) -> std::optional<qsizetype> {
        if (text.isEmpty())
            return open;
        std::optional<Object> found;
        if (isKeyedEnd(text)) {
            // Splits at the first colon only, so "contexts:name:#a" gives the key "contexts" and
            // the selector "name:#a".
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            found = select(container, text.left(colon), text.mid(colon + 1), error);
        } else {
            // A position of the key's own list (not empty here), cut to the list as a range of
            // positions is.
            const qsizetype at = text.toLongLong();
            found = list.at(qBound(qsizetype(0), at < 0 ? at + list.size() : at, list.size() - 1));
        }
        if (!found)
            return std::nullopt;
        const qsizetype at = contexts.indexOf(found->context.data());
        if (at < 0)
            fail(error, QStringLiteral("%1 is not registered").arg(text));
        return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
    };
    const std::optional<qsizetype> from = position(startText, 0);
    // The second end is not looked up once the first has failed, so the message about the first is
    // not overwritten.
    const std::optional<qsizetype> to = from ? position(endText, contexts.size() - 1) : std::nullopt;
    if (!from || !to)
        return std::nullopt;
    const qsizetype start = std::min(*from, *to);
    const qsizetype end = std::max(*from, *to);
    const QList<IRCConnection*> connections = registry()->ircConnections();
    QList<Object> out;
    // With the contexts c1, #a, #b, c2, the range "0..1" of "connections" has its ends at 0 and 3
    // and gives c1 and c2. The range "connections:0..connections:1" of "contexts" has the same
    // ends and gives all four.
    for (qsizetype i = start; i <= end; ++i) {
        QRContext* context = contexts.at(i);
        if (key == contextsKey)
            out << objectForContext(context);
        else if (isClass(context, "IRCConnection") && connections.contains(static_cast<IRCConnection*>(context)))
            out << contextObject(context);
    }
    return out;
}

std::optional<QRScriptObject> QRScriptObjectModel::resolve(const QStringList& path, QString* error) const
{
    // The default object has to stand for the application: the first key is looked up on it, and
    // an empty path returns it as it is.
    Object object;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString& key = path.at(i);
        // These two keys name one object by themselves and use up a single part of the path, where
        // other keys use two. They are accepted only while the walk is still at the application.
        if (object.kind == Kind::Application && (key == QLatin1String("currentConnection") || key == QLatin1String("currentChannel"))) {
            QRContext* current = key == QLatin1String("currentConnection") ? registry()->currentConnection()
                                                                             : registry()->currentChannel().get();
            if (!current) {
                fail(error, QStringLiteral("There is no %1").arg(key));
                return std::nullopt;
            }
            object = objectForContext(current);
            continue;
        }
        if (i + 1 >= path.size()) {
            fail(error, QStringLiteral("\"%1\" needs a position, id: or name:").arg(key));
            return std::nullopt;
        }
        // Moves i on to the selector, and the loop then steps to the next key. The path
        // "connections", "0", "channels", "name:#a" is done in two rounds.
        const std::optional<Object> next = select(object, key, path.at(++i), error);
        if (!next)
            return std::nullopt;
        object = *next;
    }
    return object;
}

// Returns nullopt both for an unknown key and for an object that has gone, and sets no message;
// value adds the message for a single object and uses a description instead for an element of a
// range.
std::optional<QVariant> QRScriptObjectModel::property(const QRScriptObject& object, const QString& key) const
{
    switch (object.kind) {
    case Kind::Application:
        if (key == QLatin1String("currentConnection") || key == QLatin1String("currentChannel")) {
            QRContext* current = key == QLatin1String("currentConnection") ? registry()->currentConnection()
                                                                             : registry()->currentChannel().get();
            // Having no current connection or channel is a valid answer when it is read, so an
            // empty map is given. In resolve the same case is an error, because a path cannot go
            // on from nothing.
            return current ? QVariant(describe(objectForContext(current))) : QVariant(QVariantMap());
        }
        if (key == QLatin1String("scriptFolder"))
            return Paths::scriptsDir();
        if (key == QLatin1String("soundFolder"))
            return SoundFiles::userFolder();
        if (key == QLatin1String("selection")) {
            QRScriptModelServices* services = QRScriptModelServices::shared();
            return services ? services->selection() : QString();
        }
        return std::nullopt;
    case Kind::Context: {
        QRContext* context = object.context;
        if (!context)
            return std::nullopt;
        if (key == QLatin1String("uniqueID"))
            return context->contextID();
        if (key == QLatin1String("name"))
            return context->contextName();
        if (key == QLatin1String("appleScriptContextType"))
            return contextType(context);
        if (key == QLatin1String("appleScriptStatus"))
            return context->status();
        // These keys exist for connections only; for other contexts they end in nullopt like an
        // unknown key.
        if (IRCConnection* connection = connectionOf(object)) {
            if (key == QLatin1String("appleScriptNick"))
                return connection->nickname();
            if (key == QLatin1String("appleScriptAway"))
                return connection->isAway();
            if (key == QLatin1String("appleScriptAwayMessage"))
                return connection->awayMessage();
            if (key == QLatin1String("serverLag"))
                return double(connection->computedLag());
        }
        return std::nullopt;
    }
    case Kind::User: {
        // Looked up before the key is examined, so a user who has left gives nullopt even for the
        // ID and name that the object still holds.
        const std::optional<IRCUser> user = userOf(object);
        if (!user)
            return std::nullopt;
        if (key == QLatin1String("uniqueID"))
            return user->uniqueID();
        if (key == QLatin1String("name"))
            return user->nick();
        if (key == QLatin1String("nickuserhost"))
            return user->nickuserhost();
        return std::nullopt;
    }
    case Kind::Notify: {
        if (!object.notify)
            return std::nullopt;
        if (key == QLatin1String("uniqueID"))
            return object.notify->uniqueID();
        if (key == QLatin1String("name"))
            return object.notify->nick();
        if (key == QLatin1String("masks"))
            return object.notify->maskList();
        if (key == QLatin1String("isOnServers")) {
            QStringList servers;
            // Only records marked as on are used, so a nick that is seen nowhere gives an empty
            // list and not nullopt.
            for (const QVariantMap& record : object.notify->onStatusRecords()) {
                if (record.value(QStringLiteral("IsOn")).toBool())
                    servers << record.value(QStringLiteral("IRCServer")).toString();
            }
            return servers;
        }
        return std::nullopt;
    }
    case Kind::Ignore: {
        // Read from the connection's current list, so changes made since the object was found are
        // seen.
        const std::optional<QRIgnore> ignore = ignoreOf(object);
        if (!ignore)
            return std::nullopt;
        if (key == QLatin1String("uniqueID"))
            return ignore->uniqueID();
        if (key == QLatin1String("name"))
            return ignore->nick();
        if (key == QLatin1String("appleScriptIgnoreTypes"))
            return ignoreTypeNames(ignore->types());
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<QVariant> QRScriptObjectModel::value(const QStringList& path, const QString& key, QString* error) const
{
    // A range as the last selector ("1..3", "..2", "-2.."): the key of every element in it, in
    // list order; ends beyond the list are cut to it, and a start after the end is swapped.
    if (const QRegularExpressionMatch match = rangeSelector().match(path.value(path.size() - 1)); path.size() >= 2 && match.hasMatch()) {
        // The last two parts are the key and the range, and what stands before them is the
        // container: "connections", "0", "channels", "1..3" resolves the first two and takes the
        // range from that connection's channels.
        const std::optional<Object> container = resolve(path.mid(0, path.size() - 2), error);
        if (!container)
            return std::nullopt;
        const std::optional<QList<Object>> list = rangeElements(*container, path.at(path.size() - 2), match, error);
        if (!list)
            return std::nullopt;
        QVariantList out;
        for (const Object& element : *list) {
            // An element without the key is given as its description, so the result has one entry
            // for each element of the range and keeps its order.
            if (std::optional<QVariant> found = property(element, key))
                out << *found;
            else
                out << QVariant(describe(element));
        }
        return out;
    }
    const std::optional<Object> object = resolve(path, error);
    if (!object)
        return std::nullopt;
    if (object->kind == Kind::Notify && key == QLatin1String("masks"))
        return object->notify->maskList();
    // Lists of elements are tried before single properties, so a key known to both would give the
    // list.
    bool known = false;
    const QList<Object> list = elements(*object, key, &known);
    if (known) {
        QVariantList out;
        for (const Object& element : list)
            out << describe(element);
        return out;
    }
    if (std::optional<QVariant> found = property(*object, key))
        return found;
    fail(error, QStringLiteral("No key \"%1\" here").arg(key));
    return std::nullopt;
}

std::optional<int> QRScriptObjectModel::count(const QStringList& path, const QString& key, QString* error) const
{
    const std::optional<Object> object = resolve(path, error);
    if (!object)
        return std::nullopt;
    // Masks are plain texts and not objects, so elements does not know them and they have to be
    // counted here.
    if (object->kind == Kind::Notify && key == QLatin1String("masks"))
        return int(object->notify->maskList().size());
    bool known = false;
    const QList<Object> list = elements(*object, key, &known);
    // An unknown key is an error, while a known key with an empty list counts as 0.
    if (!known) {
        fail(error, QStringLiteral("No element \"%1\" here").arg(key));
        return std::nullopt;
    }
    return int(list.size());
}

bool QRScriptObjectModel::setValue(const QStringList& path, const QString& key, const QVariant& value, QString* error)
{
    const std::optional<Object> object = resolve(path, error);
    if (!object)
        return false;
    if (IRCConnection* connection = connectionOf(*object)) {
        if (key == QLatin1String("appleScriptNick")) {
            const QString nick = value.toString();
            if (nick.isEmpty())
                return fail(error, QStringLiteral("A nick cannot be empty"));
            // Asking for the nick already in use succeeds without sending anything. True otherwise
            // means that the request was passed on, not that the server has accepted it.
            if (nick != connection->nickname())
                connection->sendNICK(nick);
            return true;
        }
        if (key == QLatin1String("appleScriptAway")) {
            const bool away = value.toBool();
            // The server confirms an away change a moment later: until the connection's state
            // has changed, the state asked for counts, so asking twice sends one AWAY. Once it
            // has changed (answered, or changed by other means), the connection's own state holds.
            const int id = connection->contextID();
            const bool isAway = connection->isAway();
            bool current = isAway;
            // Suppose the connection is present and away is asked for: the record is away true,
            // wasAway false. Asked again before the answer, isAway is still false, so current is
            // true and nothing is sent. After the answer isAway is true and differs from wasAway,
            // so the record is dropped.
            if (const auto asked = awayAsked().constFind(id); asked != awayAsked().cend()) {
                if (asked->wasAway == isAway)
                    current = asked->away;
                else
                    awayAsked().erase(asked);
            }
            if (away == current)
                return true;
            // This is a request taken back before it was answered: the state wanted is the one the
            // connection still reports. The record goes, but the command is still sent, because
            // the earlier one is already on its way.
            if (away == isAway)
                awayAsked().remove(id);
            else
                awayAsked().insert(id, {away, isAway});
            connection->sendMarkAway(away);
            return true;
        }
        if (key == QLatin1String("appleScriptAwayMessage")) {
            connection->setAwayMessage(value.toString());
            return true;
        }
    }
    // The entry is changed directly, behind the list's back, so notifyEntriesChanged has to follow
    // to tell the list about it.
    if (object->kind == Kind::Notify && key == QLatin1String("masks")) {
        object->notify->setMaskList(value.toStringList());
        QRNotifyList::sharedNotifyList()->notifyEntriesChanged();
        return true;
    }
    if (object->kind == Kind::Ignore && key == QLatin1String("appleScriptIgnoreTypes")) {
        // This is a copy, so the added types take effect only through replaceIgnore. An entry with
        // 0x1 that is given "notices" goes back with 0x21.
        std::optional<QRIgnore> ignore = ignoreOf(*object);
        if (!ignore)
            return fail(error, QStringLiteral("The ignore entry is gone"));
        // Named types are added; types already set stay set.
        ignore->addType(ignoreTypesFromNames(value.toStringList()));
        // The cast and the manager need no check here, since ignoreOf has found the entry through
        // both.
        static_cast<IRCConnection*>(object->context.data())->ignoreManager()->replaceIgnore(*ignore);
        return true;
    }
    return fail(error, QStringLiteral("\"%1\" cannot be set here").arg(key));
}

bool QRScriptObjectModel::insert(const QStringList& path, const QString& key, const QVariant& value, int index,
                                 QString* error)
{
    const std::optional<Object> object = resolve(path, error);
    if (!object)
        return false;
    const QString text = value.toString();
    if (object->kind == Kind::Application && key == QLatin1String("notifies")) {
        QRNotifyList* list = QRNotifyList::sharedNotifyList();
        if (text.isEmpty())
            return fail(error, QStringLiteral("A notify entry needs a nick"));
        // A position equal to the size is allowed and adds at the end, as a negative one does. It
        // is tested before the entry is made, so a refused request changes nothing.
        if (index > list->notifies().size())
            return fail(error, QStringLiteral("No notifies position %1").arg(index));
        auto entry = std::make_shared<QRNotify>();
        entry->setNick(text);
        if (index < 0)
            list->addNotify(entry);
        else
            list->insertNotify(entry, index);
        return true;
    }
    if (object->kind == Kind::Application && key == QLatin1String("orderedWindows")) {
        // The position is not used: a new window comes in front.
        QRScriptModelServices* services = QRScriptModelServices::shared();
        // fail runs only when there are no services or no window was made, and its false then
        // becomes the result.
        return (services && services->makeWindow(text)) || fail(error, QStringLiteral("No window could be made"));
    }
    if (IRCConnection* connection = connectionOf(*object); connection && key == QLatin1String("ignores")) {
        QRIgnoreManager* ignores = connection->ignoreManager();
        if (!ignores || text.isEmpty())
            return fail(error, QStringLiteral("An ignore entry needs a nick"));
        const QRIgnore ignore(text, 0, 0);
        if (index < 0) {
            ignores->addIgnore(ignore);
            return true;
        }
        // Unlike the notify list, the position is not tested beforehand; insertIgnore's own result
        // decides whether the message is set.
        return ignores->insertIgnore(ignore, index) || fail(error, QStringLiteral("No ignores position %1").arg(index));
    }
    if (object->kind == Kind::Notify && key == QLatin1String("masks")) {
        QStringList masks = object->notify->maskList();
        // With 3 masks, the positions 0 to 3 are accepted and 4 is refused; a negative one adds at
        // the end. The comparison with existing masks is exact, so the same mask in other case
        // counts as new.
        if (text.isEmpty() || masks.contains(text) || index > masks.size())
            return fail(error, QStringLiteral("The mask is empty, already there, or the position is beyond the end"));
        masks.insert(index < 0 ? masks.size() : index, text);
        // maskList was copied, so the changed list has to be set on the entry before the notify
        // list is told.
        object->notify->setMaskList(masks);
        QRNotifyList::sharedNotifyList()->notifyEntriesChanged();
        return true;
    }
    return fail(error, QStringLiteral("Nothing can be inserted in \"%1\" here").arg(key));
}

bool QRScriptObjectModel::remove(const QStringList& path, const QString& key, int index, QString* error)
{
    // The position is added as a selector, so removal finds its element through select like any
    // other request, and -1 means the last one there.
    QStringList elementPath = path;
    elementPath << key << QString::number(index);
    const std::optional<Object> container = resolve(path, error);
    if (!container)
        return false;
    // Has to come before the element path is resolved: elements does not know masks, so that path
    // would fail.
    if (container->kind == Kind::Notify && key == QLatin1String("masks")) {
        QStringList masks = container->notify->maskList();
        // Counts from the end as select does: with 3 masks, -1 becomes 2, while -4 becomes -1 and
        // is refused.
        if (index < 0)
            index += int(masks.size());
        if (index < 0 || index >= masks.size())
            return fail(error, QStringLiteral("No masks position"));
        masks.removeAt(index);
        container->notify->setMaskList(masks);
        QRNotifyList::sharedNotifyList()->notifyEntriesChanged();
        return true;
    }
    const std::optional<Object> element = resolve(elementPath, error);
    if (!element)
        return false;
    if (element->kind == Kind::Notify) {
        // The object holds the list's own entry, so it can be passed on without a search.
        QRNotifyList::sharedNotifyList()->removeNotify(element->notify);
        return true;
    }
    if (element->kind == Kind::Ignore) {
        // removeIgnore takes an entry and not an ID, so the current one is looked up first. A
        // result from ignoreOf also makes the cast and the manager valid.
        const std::optional<QRIgnore> ignore = ignoreOf(*element);
        return ignore && static_cast<IRCConnection*>(element->context.data())->ignoreManager()->removeIgnore(*ignore);
    }
    // Reached for elements that exist but cannot be removed this way, such as connections,
    // channels and users.
    return fail(error, QStringLiteral("Nothing can be removed from \"%1\" here").arg(key));
}
