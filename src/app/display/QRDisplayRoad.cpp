#include "QRDisplayRoad.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRDisplaySink.h"
#include "QRMessage.h"
#include "QRTextAttributes.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <iterator>
#include <optional>

namespace {

bool isChannelOrQuery(const QRContext* context)
{
    return context && context->isChannelOrQuery();
}

bool isQuery(const QRContext* context)
{
    return isChannelOrQuery(context) && static_cast<const IRCChannel*>(context)->isQuery();
}

// The line as the log keeps it: its text without the nick prefix, the styles and the final line
// feed (the log writes the nick and the time itself).
QString plainText(const AttributedText& line)
{
    const AttributedText::Attributes first = line.attributesAt(0);
    qsizetype start = 0;
    if (first.contains(QRNickLength))
        start = first.value(QRNickLength).toInt() + (first.contains(QRNoColon) ? 0 : 1);
    qsizetype end = line.length();
    if (end > start && line.at(end - 1) == QLatin1Char('\n'))
        --end;
    start = qMin(start, end);
    QString text = line.string(TextRange{start, end - start});
    // The log writes the nick and the text together: a line without a colon (an action) keeps a
    // space between them, as the window shows it.
    if (first.contains(QRNickLength) && first.contains(QRNoColon) && !text.isEmpty() && !text.startsWith(QLatin1Char(' ')))
        text.prepend(QLatin1Char(' '));
    return text;
}

// How a line of each type is shown, one row a type in the order of QRMessage::Type: the setting
// that hides it, the attention it asks for, the window it goes to, its colour, its nick and its
// highlight.
using Flag = bool (QuorPreferences::*)() const;
using Colour = QColor (QuorPreferences::*)() const;
enum class Attention : quint8 {
    None,
    PrivateMessage,        // a private message arrived (the dock bounces when the setting says so)
    PrivateMessageInQuery, // the same, for a line of a query only
    Request,               // the window asks for attention when the dock bounces on private messages
};
enum class Place : quint8 {
    Own,                     // the line's own context
    ConsoleUnless,           // the channel shown on the line's connection, unless the settings keep it in the console
    ConsoleFromShownChannel, // the connection's console when the setting says so and the line's context is shown
};
enum class Nick : quint8 { Prefix, Sender, Info }; // Prefix: the server message prefix
struct LineRoad {
    Flag shownWhen = nullptr; // null: always shown
    Attention attention = Attention::None;
    Place place = Place::Own;
    Flag inConsole = nullptr;
    Flag alsoInConsole = nullptr; // null: inConsole alone decides
    Colour color = nullptr;          // null: no colour
    Colour colorElsewhere = nullptr; // the colour outside channels and queries; null: color
    Nick nick = Nick::Prefix;
    const QString* highlight = nullptr;
};
using P = QuorPreferences;
const LineRoad lineRoads[] = {
    /* Info */ {.nick = Nick::Info},
    /* Standard */ {.attention = Attention::PrivateMessageInQuery, .color = &P::standardColor, .nick = Nick::Sender},
    /* Private */
    {.attention = Attention::PrivateMessage, .place = Place::ConsoleUnless, .inConsole = &P::privateMsgsInConsole,
     .color = &P::privateMsgColor, .nick = Nick::Sender, .highlight = &QRHighlightPrivateMessage},
    /* Notice */
    {.attention = Attention::Request, .place = Place::ConsoleUnless, .inConsole = &P::noticeMsgsInConsole,
     .alsoInConsole = &P::unoticeMsgsInConsole, .color = &P::noticeColor, .nick = Nick::Sender,
     .highlight = &QRHighlightNoticeMessage},
    /* Notify */
    {.shownWhen = &P::showNotifyMessage, .place = Place::ConsoleUnless, .inConsole = &P::notifyMsgsInConsole,
     .color = &P::notifyColor},
    /* Server */ {.place = Place::ConsoleUnless, .inConsole = &P::serverMsgsInConsole, .color = &P::serverColor},
    /* Kick */ {.shownWhen = &P::showKickMessage, .color = &P::kickUserColor, .colorElsewhere = &P::kickYouColor},
    /* Mode */ {.shownWhen = &P::showModeMessage, .color = &P::chanModeColor, .colorElsewhere = &P::userModeColor},
    /* CTCP */ {.place = Place::ConsoleUnless, .inConsole = &P::ctcpMsgsInConsole, .color = &P::ctcpColor},
    /* Action */ {.color = &P::ctcpActionColor, .nick = Nick::Sender, .highlight = &QRHighlightCTCPAction},
    /* Join */ {.shownWhen = &P::showJoinMessage, .color = &P::joinColor},
    /* Leave */ {.shownWhen = &P::showLeaveMessage, .color = &P::leaveColor},
    /* Nick */ {.shownWhen = &P::showNickMessage, .color = &P::nickColor},
    /* Quit */ {.shownWhen = &P::showQuitMessage, .color = &P::quitColor},
    /* Client */ {.color = &P::quorColor, .nick = Nick::Sender},
    /* DCCChat */
    {.attention = Attention::Request, .place = Place::ConsoleFromShownChannel, .inConsole = &P::dccMsgsInConsole,
     .color = &P::standardColor, .nick = Nick::Sender},
    /* Topic */ {.color = &P::serverColor},
};
static_assert(std::size(lineRoads) == QRMessage::Topic + 1, "one row for each type of line");

} // namespace

void QRDisplayRoad::insertNick(AttributedText::Attributes* attributes, const QString& nick)
{
    // An empty nick (the server prefix turned off) leaves the nick column empty: no colon either.
    if (nick.isEmpty())
        attributes->insert(QRNoColon, QStringLiteral("1"));
    else
        attributes->insert(QRNickName, nick);
}

QRDisplayRoad::QRDisplayRoad(QuorConnectionController* connections, QRDisplaySink* sink, QObject* parent)
    : QObject(parent), m_connections(connections), m_sink(sink)
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, QRMessageNeedDisplay, nullptr,
                        [this](const Notification& n) { notificationMessageNeedDisplay(n); });
    center->addObserver(this, QStringLiteral("QuorPreferencesDidChange"), nullptr,
                        [this](const Notification&) { preferencesDidChange(); });
    center->addObserver(this, QStringLiteral("ChannelViewFontDidChange"), nullptr,
                        [this](const Notification&) { preferencesDidChange(); });
}

QRDisplayRoad::~QRDisplayRoad()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRDisplayRoad::preferencesDidChange()
{
    m_formatter.setStyle(QRMessageFormatter::styleFromPreferences());
}

void QRDisplayRoad::notificationMessageNeedDisplay(const Notification& notification)
{
    const auto* message = notification.payloadAs<std::shared_ptr<const QRMessage>>();
    if (!message || !*message)
        return;
    messageNeedDisplay(qobject_cast<QRContext*>(notification.object.data()), *message);
}

// Lines of a connection whose console is not wanted for them go to the channel the user is
// looking at on that connection.
QRContext* QRDisplayRoad::redirectUnless(bool keepInConsole, QRContext* context) const
{
    if (keepInConsole || !context)
        return context;
    const IRCChannelPtr current = m_connections->currentChannel();
    if (current && current->connection() == context)
        return current.get();
    return context;
}

QString QRDisplayRoad::statusImageName(quint8 modes)
{
    const bool away = modes & IRCUser::AwayMode;
    if (modes & IRCUser::ChanOwnerMode)
        return away ? QStringLiteral("ChanOwnerAwayStatusSmall") : QStringLiteral("ChanOwnerStatusSmall");
    if (modes & IRCUser::ChanAdminMode)
        return away ? QStringLiteral("ChanAdminAwayStatusSmall") : QStringLiteral("ChanAdminStatusSmall");
    if (modes & IRCUser::ChanOpMode)
        return away ? QStringLiteral("OpAwayStatusSmall") : QStringLiteral("OpStatusSmall");
    if (modes & IRCUser::HalfOpMode)
        return away ? QStringLiteral("HalfOpAwayStatusSmall") : QStringLiteral("HalfOpStatusSmall");
    if (modes & IRCUser::VoiceMode)
        return away ? QStringLiteral("VoiceAwayStatusSmall") : QStringLiteral("VoiceStatusSmall");
    return away ? QStringLiteral("AwayStatusSmall") : QString();
}

bool QRDisplayRoad::routeMessage(const QRMessage& message, QRContext** context, AttributedText::Attributes* attributes)
{
    Marks marks;
    if (!route(message, context, attributes, &marks))
        return false;
    putMarks(attributes, marks);
    return true;
}

void QRDisplayRoad::putMarks(AttributedText::Attributes* attributes, const Marks& marks)
{
    if (marks.apart)
        QRMessageFormatter::putNickAndDate(*attributes, marks.nickOrNull(), marks.date);
}

bool QRDisplayRoad::route(const QRMessage& message, QRContext** contextInOut, AttributedText::Attributes* attributes,
                          Marks* marks)
{
    const QuorPreferences* p = QuorPreferences::sharedPreferences();
    QRContext* context = *contextInOut;
    QRContext* const target = context;
    // The sender's nick is read in the message, not copied: a copy's count would be written in a
    // string the engine made lines ago, and each copy taken and dropped costs two atomic writes.
    const QString& sender = message.from();
    const bool channelOrQuery = isChannelOrQuery(context);
    const QString info = QStringLiteral("Info");
    const LineRoad& road = lineRoads[message.displayType()];
    if (road.shownWhen && !(p->*road.shownWhen)())
        return false;
    switch (road.attention) {
    case Attention::None:
        break;
    case Attention::PrivateMessage:
        m_sink->privateMessageArrived(p->bounceDockOnPrivmsg());
        break;
    case Attention::PrivateMessageInQuery:
        if (isQuery(context))
            m_sink->privateMessageArrived(p->bounceDockOnPrivmsg());
        break;
    case Attention::Request:
        if (p->bounceDockOnPrivmsg())
            m_sink->requestAttention();
        break;
    }
    switch (road.place) {
    case Place::Own:
        break;
    case Place::ConsoleUnless:
        context = redirectUnless((p->*road.inConsole)() && (!road.alsoInConsole || (p->*road.alsoInConsole)()), context);
        break;
    case Place::ConsoleFromShownChannel:
        if ((p->*road.inConsole)()) {
            const IRCChannelPtr current = m_connections->currentChannel();
            if (current && current.get() == context && current->connection())
                context = current->connection();
        }
        break;
    }
    QColor color;
    if (road.color)
        color = (p->*(channelOrQuery || !road.colorElsewhere ? road.color : road.colorElsewhere))();
    // The lines of a sender carry its nick; the others the server prefix, read only for them.
    const QString* named = road.nick == Nick::Sender ? &sender : road.nick == Nick::Info ? &info : nullptr;
    const QString highlight = road.highlight ? *road.highlight : QString();
    // With the prefix turned off, server lines have no nick at all (not "Info").
    QString prefix;
    const QString* nickText = named;
    if (!nickText) {
        prefix = p->useServerMessagePrefix() ? p->serverMessagePrefix() : QStringLiteral("");
        nickText = &prefix;
    }
    if (nickText->isNull())
        nickText = &info;
    const QString& nick = *nickText;
    if (!context)
        context = m_sink->shownContext();

    // The member's status is looked up once, for the image and the shared nick text. A line the
    // engine made in its channel says what the sender was there when the line came in: that is
    // shown (a status given or taken since, or a part, shows on the later lines only), and the
    // nick is already the member's own text.
    std::optional<IRCChannel::MemberStatus> looked;
    const QString* memberNick = nullptr; // the member's own nick text, null when not a member
    quint8 modes = 0;
    const QRMessage::SenderStatus said = message.sender();
    if (said.standing != QRMessage::Sender::Unknown && context == target && named
        && (&nick == &sender || nick == sender)) {
        if (said.standing == QRMessage::Sender::Member) {
            memberNick = &sender;
            modes = said.modes;
        }
    } else if (isChannelOrQuery(context)) {
        looked = static_cast<const IRCChannel*>(context)->memberStatusWithName(nick);
        if (looked) {
            memberNick = &looked->nick;
            modes = looked->modes;
        }
    }
    const bool sameNick = memberNick && (memberNick == &nick || *memberNick == nick);
    const QString image = memberNick ? statusImageName(modes) : QString();

    if (message.userInfo().isEmpty()) {
        // The usual line: its style is shared with the earlier lines drawn alike, and its own
        // marks go apart, to be put on its head only.
        *attributes = lineStyle(color, highlight, nick.isEmpty(), image);
        // The kept line shares the member's own nick text instead of holding a copy of its own:
        // a scroll-back of thousands of lines from a few hundred speakers.
        marks->apart = true;
        if (!nick.isEmpty())
            marks->nick = sameNick ? *memberNick : nick;
        marks->date = message.date();
        *contextInOut = context;
        return true;
    }

    if (color.isValid())
        attributes->insert(TextAttributes::ForegroundColor, color);
    insertNick(attributes, nick);
    attributes->insert(QRDate, message.date());
    if (!highlight.isEmpty()) {
        attributes->insert(highlight, QStringLiteral("1"));
        attributes->insert(QRNoColon, QStringLiteral("1"));
    }
    for (auto it = message.userInfo().begin(); it != message.userInfo().end(); ++it)
        attributes->insert(it.key(), it.value());
    if (memberNick) {
        if (!image.isEmpty())
            attributes->insert(QRStatusImage, image);
        if (sameNick && attributes->value(QRNickName).toString() == nick)
            attributes->insert(QRNickName, *memberNick);
    }
    *contextInOut = context;
    return true;
}

const AttributedText::Attributes& QRDisplayRoad::lineStyle(const QColor& color, const QString& highlight, bool noColon,
                                                          const QString& image)
{
    // The highlight keys and image names are mostly the same constant texts: the same characters
    // are equal without comparing them.
    const auto same = [](const QString& a, const QString& b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    const auto matches = [&](const LineStyle& style) {
        return style.noColon == noColon && same(style.image, image) && same(style.highlight, highlight)
            && style.color == color;
    };
    // Most lines are drawn as the one before them: its style is looked at first.
    if (m_lastStyle && matches(*m_lastStyle))
        return m_lastStyle->attributes;
    for (const LineStyle& style : m_styles) {
        if (&style != m_lastStyle && matches(style)) {
            m_lastStyle = &style;
            return style.attributes;
        }
    }
    // Few combinations are met (the types' colours, the highlights, the status images): a table
    // that grew past them after many preference changes starts over.
    if (m_styles.size() >= MaxLineStyles)
        m_styles.clear();
    AttributedText::Attributes attributes;
    if (color.isValid())
        attributes.insert(TextAttributes::ForegroundColor, color);
    if (noColon)
        attributes.insert(QRNoColon, QStringLiteral("1"));
    if (!highlight.isEmpty()) {
        attributes.insert(highlight, QStringLiteral("1"));
        attributes.insert(QRNoColon, QStringLiteral("1"));
    }
    if (!image.isEmpty())
        attributes.insert(QRStatusImage, image);
    m_styles.push_back({color, highlight, image, noColon, std::move(attributes)});
    m_lastStyle = &m_styles.back();
    return m_lastStyle->attributes;
}

// The log takes the text of the line just formatted from the formatter, without a copy of its
// own, unless it is given a space in front (a line without a colon) or its prefix length came with
// its attributes rather than from the formatter.
void QRDisplayRoad::logLine(QRContext* context, const AttributedText& line, const AttributedText::Attributes& style,
                            const Marks& marks)
{
    const bool hasNick = m_formatter.lastHasNick();
    // The log reads the line's nick, date and colon mark: a line with a nick prefix has them on
    // its head; any other has them put on a copy of its style.
    std::optional<AttributedText::Attributes> marked;
    if (marks.apart && !hasNick) {
        marked = style;
        putMarks(&*marked, marks);
    }
    const AttributedText::Attributes& attributes =
        marks.apart ? (hasNick ? m_formatter.lastHeadAttributes() : *marked) : style;
    if (!hasNick && attributes.contains(QRNickLength)) {
        context->appendLogLine(plainText(line), attributes);
        return;
    }
    QStringView text = m_formatter.lastText();
    const bool noColon = m_formatter.lastNoColon();
    qsizetype start = hasNick ? m_formatter.lastNickLength() + (noColon ? 0 : 1) : 0;
    qsizetype end = text.size();
    if (end > start && text.at(end - 1) == QLatin1Char('\n'))
        --end;
    start = qMin(start, end);
    text = text.sliced(start, end - start);
    // A line without a colon (an action) has a blank between its nick and its text, before any
    // blank the text itself begins with: one the sender put there is kept.
    if (hasNick && noColon && !text.isEmpty())
        context->appendLogLine(QString(QLatin1Char(' ')).append(text), attributes);
    else
        context->appendLogLine(text, attributes);
}

void QRDisplayRoad::messageNeedDisplay(QRContext* context, const std::shared_ptr<const QRMessage>& message)
{
    if (!message)
        return;
    AttributedText::Attributes attributes;
    Marks marks;
    if (!route(*message, &context, &attributes, &marks))
        return;
    const int indent = context ? context->textIndent() : QuorPreferences::sharedPreferences()->nickColumnWidth();
    AttributedText line = marks.apart
        ? m_formatter.attributedStringForMessage(message->message(), attributes, marks.nickOrNull(), marks.date,
                                                 indent, true)
        : m_formatter.attributedStringForMessage(message->message(), attributes, indent, true);
    if (line.isEmpty())
        return;
    if (!context)
        return;
    if (m_formatter.lastNickTooWide())
        m_sink->nickColumnTooNarrow(context, m_formatter.lastNickWholeIndent());
    context->appendLine(line);
    logLine(context, line, attributes, marks);
    m_sink->contextDidReceiveLine(context);
    if (context == m_sink->shownContext())
        m_sink->appendToShownView(line);
    // The line itself is kept as the context's last message: no copy of it is made. The one it
    // replaces goes back to the formatter, which builds the next line in its storage.
    m_formatter.recycle(context->replaceLastMessage(std::move(line)));
}
