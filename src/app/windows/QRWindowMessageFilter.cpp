/*
 * Decides which posted lines a window shows and how they look. A line passes from observeLines to
 * the window's callback, which hands it to display; there accepts checks whom it is for, route
 * fills in its attributes or hides it by preference, and the main window's formatter makes the
 * text that is appended to the view. The window kind changes both the acceptance of connection
 * lines and the console rules.
 */
#include "QRWindowMessageFilter.h"

#include "IRCChannel.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRDisplayRoad.h"
#include "QuorWindowController.h"
#include "QRChannelView.h"
#include "QRMessage.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

namespace {

// Exactly these two classes pass, and route relies on that when it casts the result to IRCChannel.
bool isChannelOrQuery(const QObject* object)
{
    if (!object)
        return false;
    const char* name = object->metaObject()->className();
    return qstrcmp(name, "IRCChannel") == 0 || qstrcmp(name, "IRCQuery") == 0;
}

// Whether the preferences keep a line of that type in the connection's console.
bool keptInConsole(QRWindowMessageFilter::Window kind, int type)
{
    const QuorPreferences* p = QuorPreferences::sharedPreferences();
    switch (type) {
    case QRMessage::Private:
        return p->privateMsgsInConsole();
    case QRMessage::Notice:
        // A separate window counts a notice as the console's when either kind of notice goes
        // there; a context window only when both do.
        return kind == QRWindowMessageFilter::Window::Separate ? p->noticeMsgsInConsole() || p->unoticeMsgsInConsole()
                                                               : p->noticeMsgsInConsole() && p->unoticeMsgsInConsole();
    case QRMessage::Notify:
        return p->notifyMsgsInConsole();
    case QRMessage::Server:
        return p->serverMsgsInConsole();
    case QRMessage::CTCP:
        return p->ctcpMsgsInConsole();
    case QRMessage::DCCChat:
        return kind == QRWindowMessageFilter::Window::Separate && p->dccMsgsInConsole();
    default:
        return false;
    }
}

bool hasConsoleRule(QRWindowMessageFilter::Window kind, int type)
{
    // Tells a type that has no console preference from one whose preference is off; keptInConsole
    // answers false for both.
    switch (type) {
    case QRMessage::Private:
    case QRMessage::Notice:
    case QRMessage::Notify:
    case QRMessage::Server:
    case QRMessage::CTCP:
        return true;
    case QRMessage::DCCChat:
        return kind == QRWindowMessageFilter::Window::Separate;
    default:
        return false;
    }
}

// The context whose member list gives the sender's status image.
QRContext* lineContext(QRWindowMessageFilter::Window kind, int type, QRContext* object, QRContext* context,
                       QRContext* connection)
{
    // A line posted for no context counts as the window's own.
    QRContext* line = object ? object : context;
    if (!hasConsoleRule(kind, type))
        return line;
    // With private messages kept in the console, one posted for this window's channel yields the
    // connection. That is neither channel nor query, so route looks up no status image. With the
    // preference off, the channel itself is used.
    if (kind == QRWindowMessageFilter::Window::Separate)
        return keptInConsole(kind, type) && object == context ? connection : line;
    // Lines that accepts lets into a context window have a null object or the window's own
    // context, so for them this gives that context whichever way the preference stands.
    return keptInConsole(kind, type) ? line : context;
}

// A colour left invalid means that no foreground attribute is set, and an empty highlight means
// that no mark is.
struct Style {
    QColor color;
    QString nick;
    QString highlight;
};

// The colour, nick and highlight mark of a line of type; false when the preferences hide it.
bool styleFor(const QRMessage& message, const QObject* object, Style* style)
{
    const QuorPreferences* p = QuorPreferences::sharedPreferences();
    const QString prefix = p->useServerMessagePrefix() ? p->serverMessagePrefix() : QStringLiteral("");
    const QString sender = message.from().isEmpty() ? QStringLiteral("Info") : message.from();
    // The prefix stands in as nick until a case replaces it. A join line therefore keeps the
    // prefix, or an empty nick when prefixes are off, while a notice takes its sender, or "Info"
    // when it has none.
    style->nick = prefix;
    switch (message.displayType()) {
    case QRMessage::Info:
        style->nick = QStringLiteral("Info");
        return true;
    case QRMessage::Standard:
    case QRMessage::DCCChat:
        style->color = p->standardColor();
        style->nick = sender;
        return true;
    case QRMessage::Private:
        style->color = p->privateMsgColor();
        style->nick = sender;
        style->highlight = QRHighlightPrivateMessage;
        return true;
    case QRMessage::Notice:
        style->color = p->standardColor();
        style->nick = sender;
        style->highlight = QRHighlightNoticeMessage;
        return true;
    case QRMessage::Notify:
        style->color = p->notifyColor();
        return p->showNotifyMessage();
    case QRMessage::Server:
    case QRMessage::Topic:
        style->color = p->serverColor();
        return true;
    case QRMessage::Kick:
        // The object tells whose kick it is: posted for a channel or query it takes the colour for
        // other users, posted for anything else or for nothing the colour for one's own. Mode
        // lines are split the same way.
        style->color = isChannelOrQuery(object) ? p->kickUserColor() : p->kickYouColor();
        return p->showKickMessage();
    case QRMessage::Mode:
        style->color = isChannelOrQuery(object) ? p->chanModeColor() : p->userModeColor();
        return p->showModeMessage();
    case QRMessage::CTCP:
        style->color = p->ctcpColor();
        return true;
    case QRMessage::Action:
        style->color = p->standardColor();
        style->nick = sender;
        style->highlight = QRHighlightCTCPAction;
        return true;
    case QRMessage::Join:
        style->color = p->joinColor();
        return p->showJoinMessage();
    case QRMessage::Leave:
        style->color = p->leaveColor();
        return p->showLeaveMessage();
    case QRMessage::Nick:
        style->color = p->nickColor();
        return p->showNickMessage();
    case QRMessage::Quit:
        style->color = p->quitColor();
        return p->showQuitMessage();
    case QRMessage::Client:
        style->color = p->quorColor();
        style->nick = sender;
        return true;
    }
    return true;
}

} // namespace

QRChannelView* QRWindowMessageFilter::makeMessageView()
{
    // The preferences are read once, at creation. The view has no parent yet, so the caller must
    // place it in a layout or own it.
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    auto* view = new QRChannelView;
    view->setFont(preferences->channelViewFont());
    view->setBackgroundColor(preferences->backgroundColor());
    view->setLineLimit(preferences->channelViewLines());
    return view;
}

void QRWindowMessageFilter::observeLines(QObject* window, Display display)
{
    // The window pointer identifies the observer, and the callback usually captures the window, so
    // the window must remove itself from the center before it goes.
    NotificationCenter::defaultCenter()->addObserver(
        window, QRMessageNeedDisplay, nullptr, [display = std::move(display)](const Notification& n) {
            const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>();
            if (!message || !*message)
                return;
            // An object that is not a context is dropped here. Cast to null and passed on, it
            // would look like a line for no context, which accepts lets into every window.
            if (n.object && !qobject_cast<QRContext*>(n.object.data()))
                return;
            display(qobject_cast<QRContext*>(n.object.data()), *message);
        });
}

// A separate window on "#qt" takes lines for no context, for "#qt" and for its connection, but not
// for "#kde". A context window refuses the connection's lines too.
bool QRWindowMessageFilter::accepts(Window kind, const QObject* object, const QRContext* context,
                                    const QRContext* connection)
{
    if (!object)
        return true;
    if (object == context)
        return true;
    return kind == Window::Separate && connection && object == connection;
}

bool QRWindowMessageFilter::route(Window kind, const QRMessage& message, QRContext* object, QRContext* context,
                                  QRContext* connection, AttributedText::Attributes* attributes)
{
    Style style;
    // Leaves before anything is inserted, so a hidden line keeps the caller's attributes
    // unchanged.
    if (!styleFor(message, object, &style))
        return false;
    if (style.color.isValid())
        attributes->insert(TextAttributes::ForegroundColor, style.color);
    QRDisplayRoad::insertNick(attributes, style.nick);
    attributes->insert(QRDate, message.date());
    if (!style.highlight.isEmpty()) {
        attributes->insert(style.highlight, QStringLiteral("1"));
        attributes->insert(QRNoColon, QStringLiteral("1"));
    }
    // Inserted after the defaults, so a value the message brings under the same key, such as its
    // own colour, replaces the one chosen above.
    for (auto it = message.userInfo().begin(); it != message.userInfo().end(); ++it)
        attributes->insert(it.key(), it.value());

    QRContext* line = lineContext(kind, message.displayType(), object, context, connection);
    if (isChannelOrQuery(line)) {
        // The lookup uses the nick as styled, not the raw sender, so a line under the server
        // prefix gets an image only if a user bears that very name. The snapshot is a value and
        // stays valid for the whole block.
        if (const std::optional<IRCUser> user = static_cast<IRCChannel*>(line)->userSnapshotWithName(style.nick)) {
            const QString image = QRDisplayRoad::statusImageName(user->userModes());
            if (!image.isEmpty())
                attributes->insert(QRStatusImage, image);
        }
    }
    return true;
}

void QRWindowMessageFilter::display(Window kind, const std::shared_ptr<const QRMessage>& message, QRContext* object,
                                    QRContext* context, QRContext* connection, QuorWindowController* windows,
                                    QRChannelView* view)
{
    // Without the main window there is no formatter, so the line is dropped. The acceptance test
    // comes before any attribute is built.
    if (!message || !windows || !accepts(kind, object, context, connection))
        return;
    AttributedText::Attributes attributes;
    if (!route(kind, *message, object, context, connection, &attributes))
        return;
    // The indent comes from the view that will show the line, so the same message is formatted
    // separately for each window.
    const AttributedText line = windows->displayRoad()->formatter().attributedStringForMessage(
        message->message(), attributes, view->textIndent(), true);
    if (!line.isEmpty())
        view->appendLine(line);
}
