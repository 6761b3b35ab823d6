#pragma once
// The objects scripts and outside programs (D-Bus callers) reach: the application, its
// connections, contexts (every window tab), channels, queries, users, ignore entries and
// notify-list entries, each with its keys, in QVariant terms so that any front end (the D-Bus
// service, a script engine) marshals the same values.
//
// An object is named by a path of element keys, each followed by a selector, from the
// application down: {"connections", "0", "channels", "name:#quor", "users", "-1"}. A selector is
// a position (0 the first, -1 the last, -2 the one before it ...), "id:<n>" (the element whose
// uniqueID is n) or "name:<text>" (the element of that name). Element keys of the application:
// "connections", "contexts", "notifies", "orderedWindows" (inserting there makes a window);
// "currentConnection" and
// "currentChannel" stand alone, without a selector. Lists come in the registry's own order.
// A position beyond the end, or a name or ID that no element has, names nothing.
//
// "connections" and "contexts" of the application also take "before:<base>" and "after:<base>":
// the context next to the base in the registry's context list, one step back or forward ("contexts"),
// or the nearest connection that way ("connections"). The base is a selector of the same key
// ("after:0", "before:id:7"), or of the other one prefixed by its key ("after:contexts:id:7",
// "before:connections:-1"); a range as the base stands for its first element (before) or its
// last (after). Stepping off either end of the list names nothing.
//
// A range ("1..3", "..2", "-2..", "..") as the last selector gives the list of the key's values of
// the elements in it. Of the application's connections and contexts an end may also be a
// selector of either key prefixed by it ("contexts:name:#quor..connections:-1"); their ends are
// found in the registry's context list and the range is every context between them ("contexts")
// or every connection met between them ("connections"), whichever end comes first. An end that
// names nothing gives nothing; a range of an empty list is an empty list. Selectors nest (a base
// or an end that is itself relative) at most 32 deep.
//
// Reads take the engine's locked getters and snapshots; writes go through the connections' own
// send operations (any thread). Setting a value to what it already is sends nothing; an away
// state asked for counts until the connection's own state changes, for every model alike. The
// model is called on the main thread (D-Bus delivers there; scripts' calls are carried there); what it asks of the windows it asks
// through QRScriptModelServices, which answers on the main thread.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class IRCChannel;
class IRCConnection;
class QRContext;
class QRNotify;
class QRegularExpressionMatch;
class QuorConnectionController;

// What the model asks of the windows; the app registers one (setShared). Without one there is
// no front window and no selection.
class QRScriptModelServices {
public:
    virtual ~QRScriptModelServices() = default;
    // The context the front-most window shows (null when none shows one).
    virtual QRContext* frontContext() const = 0;
    // The selected text of the front window's message view ("" when nothing is selected).
    virtual QString selection() const = 0;
    // Opens an address: irc and ircs connect, any other scheme goes to the desktop's handler.
    virtual void openURL(const QString& url) = 0;
    // The contexts of the shown windows that show one, the active window's first.
    virtual QList<QRContext*> windowContexts() const = 0;
    // Makes and shows a window of its own for a script, titled title, whose context is
    // registered; that context, or null when no window could be made.
    virtual QRContext* makeWindow(const QString& title) = 0;

    static QRScriptModelServices* shared();
    static void setShared(QRScriptModelServices* services);
};

// One object the model resolved.
struct QRScriptObject {
    enum class Kind { Application, Context, User, Notify, Ignore };
    Kind kind = Kind::Application;
    QPointer<QRContext> context;          // Context; the channel of a User; the connection of an Ignore
    std::shared_ptr<IRCChannel> channel;  // a channel or query (Context) kept alive while used
    int uniqueID = 0;                     // User, Ignore
    QString name;                         // User: the nick; Ignore: the nick
    std::shared_ptr<QRNotify> notify;     // Notify
};

class QRScriptObjectModel {
public:
    // The model over registry (null: the shared registry).
    explicit QRScriptObjectModel(QuorConnectionController* registry = nullptr) : m_registry(registry) {}

    // Four-character context type codes.
    static constexpr quint32 ContextTypePlain = 0x63747846;  // 'ctxF'
    static constexpr quint32 ContextTypeConnection = 0x63747849; // 'ctxI'
    static constexpr quint32 ContextTypeChannel = 0x63747843; // 'ctxC'
    static constexpr quint32 ContextTypeQuery = 0x63747851;  // 'ctxQ'
    static constexpr quint32 ContextTypeDCCChat = 0x63747848; // 'ctxH'
    static constexpr quint32 ContextTypeDCCSend = 0x63747853; // 'ctxS'
    static constexpr quint32 ContextTypeDCCAudio = 0x63747841; // 'ctxA'

    // The object path names; nullopt with *error when it names nothing.
    std::optional<QRScriptObject> resolve(const QStringList& path, QString* error) const;

    // The value of key of the object at path: a property, or for an element key the list of
    // its elements (objects described as by describe(), masks as texts). nullopt with *error when
    // the path names nothing or the object has no such key. A range as the last selector
    // ("1..3", "..2", "-2..") gives the list of key's values of the elements in it (an element
    // without that key: its description).
    std::optional<QVariant> value(const QStringList& path, const QString& key, QString* error) const;
    // The number of elements of key ("contexts": the registry's count).
    std::optional<int> count(const QStringList& path, const QString& key, QString* error) const;
    // Sets key of the object at path; false with *error when it cannot be set.
    bool setValue(const QStringList& path, const QString& key, const QVariant& value, QString* error);
    // Inserts an element (a notify or ignore nick, or a mask) at index (-1: at the end);
    // removes the element at index. An index beyond the end does nothing (false).
    bool insert(const QStringList& path, const QString& key, const QVariant& value, int index, QString* error);
    bool remove(const QStringList& path, const QString& key, int index, QString* error);

    // {"class", "uniqueID", "name"} of an object.
    static QVariantMap describe(const QRScriptObject& object);
    // The type code of a context (0 for a class the table does not know).
    static quint32 contextType(const QRContext* context);

    // The ignore types as names ("all" when all nine bits are set) and names as bits.
    static QStringList ignoreTypeNames(int types);
    static int ignoreTypesFromNames(const QStringList& names);

private:
    QList<QRScriptObject> elements(const QRScriptObject& container, const QString& key, bool* known) const;
    std::optional<QRScriptObject> select(const QRScriptObject& container, const QString& key,
                                         const QString& selector, QString* error) const;
    std::optional<QVariant> property(const QRScriptObject& object, const QString& key) const;

    QuorConnectionController* registry() const;

    std::optional<QRScriptObject> relative(const QRScriptObject& container, const QString& key,
                                           const QString& selector, QString* error) const;
    // The elements a range selector names in key's list of container, in order; nullopt with
    // *error when an end names nothing.
    std::optional<QList<QRScriptObject>> rangeElements(const QRScriptObject& container, const QString& key,
                                                       const QRegularExpressionMatch& match, QString* error) const;

    // How deep selectors are nested in the selection under way (a base or an end in another).
    static constexpr int MaxSelectorDepth = 32;
    mutable int m_depth = 0;

    QuorConnectionController* m_registry;
};
