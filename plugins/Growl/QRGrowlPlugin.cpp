// The desktop notification plug-in (Growl, and Yawper when built with QUOR_YAWPER).
#include "QRGrowlPlugin.h"
#include "NotificationCenter.h"
#include "QRGrowlNotifier.h"
#include "QRNotificationText.h"
#include "QRScriptPluginInterface.h"
#include "SysLog.h"
#include "UserDefaults.h"
#include <QCheckBox>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

namespace {

#ifdef QUOR_YAWPER
// A constant instead of further #ifdefs, so both branches are compiled in either build.
constexpr bool Yawper = true;
#else
constexpr bool Yawper = false;
#endif

// The name under which action rules post their notes; the constructor observes it and
// actionManagerNotify() reads the user info.
const QString ActionNotification = QStringLiteral("QRActionManagerNotification");
const QString UserInfoIcon = QStringLiteral("avatar-default");
const QString ApplicationIcon = QStringLiteral("quor");

// An event without the key gives an empty list, so callers need only check the size.
QStringList parameters(const QVariantMap& event)
{
    return event.value(QStringLiteral("PositionalParameters")).toStringList();
}

// A note's text from its first two parameters (the first read as a nick when asked); with fewer
// parameters Yawper shows no text and Growl an empty one.
std::optional<QString> twoPartText(const QVariantMap& event, const QString& pattern, bool nickFirst)
{
    const QStringList p = parameters(event);
    // The two-argument arg() fills both places in one pass. Chained calls would also replace a
    // "%2" that came in with the first text.
    if (p.size() >= 2)
        return pattern.arg(nickFirst ? QRScriptPluginInterface::nickPart(p.at(0)) : p.at(0), p.at(1));
    if (!Yawper)
        return QString();
    return std::nullopt;
}

// A notify-list note: its text from the nick, and whether it shows its title.
struct NotifyText {
    // Without a value the note has no text, which post() sends as a null body.
    std::optional<QString> text;
    bool withTitle = true;
};

// The note of a nick of the notify list coming or going; without the nick Yawper shows neither
// text nor title, and Growl an empty text under the title.
NotifyText notifyText(const QVariantMap& event, const QString& pattern)
{
    const QStringList p = parameters(event);
    const bool known = !p.isEmpty();
    const std::optional<QString> text = known
        ? std::optional<QString>(pattern.arg(QRScriptPluginInterface::nickPart(p.at(0))))
        : (Yawper ? std::nullopt : std::optional<QString>(QString()));
    return {text, known || !Yawper};
}

} // namespace

// One row per setting drives the defaults, the events registered at load, the check boxes and
// switchAction(). The method is handed to the host by name, so it must match an invokable method
// of the class exactly. The row without an event is only stored.
const QList<QRGrowlPlugin::Setting>& QRGrowlPlugin::settings()
{
    static const QList<Setting> table{
        {QStringLiteral("GPPrivateMessage"), QStringLiteral("0"), QStringLiteral("Private messages"),
         QStringLiteral("OnPrivateMessage"), "privateMessageEvent"},
        {QStringLiteral("GPChannelNotice"), QStringLiteral("0"), QStringLiteral("Channel notices"),
         QStringLiteral("OnChannelNotice"), "channelNoticeEvent"},
        {QStringLiteral("GPPrivateNotice"), QStringLiteral("1"), QStringLiteral("Private notices"),
         QStringLiteral("OnPrivateNotice"), "privateNoticeEvent"},
        {QStringLiteral("GPServerNotice"), QStringLiteral("1"), QStringLiteral("Server notices"),
         QStringLiteral("OnServerNotice"), "serverNoticeEvent"},
        {QStringLiteral("GPOnLine"), QStringLiteral("1"), QStringLiteral("A nick of the notify list comes on line"),
         QStringLiteral("OnNotifyOnLine"), "onlineEvent"},
        {QStringLiteral("GPOffLine"), QStringLiteral("0"), QStringLiteral("A nick of the notify list goes off line"),
         QStringLiteral("OnNotifyOffLine"), "offlineEvent"},
        {QStringLiteral("GPStickyNotification"), QStringLiteral("0"), QStringLiteral("Notifications stay on screen"),
         QString(), QByteArray()},
    };
    return table;
}

QRGrowlPlugin::QRGrowlPlugin(QRScriptPluginInterface* host, std::unique_ptr<QRGrowlNotifier> notifier)
    : m_host(host), m_notifier(std::move(notifier)), m_ud(UserDefaults::standardUserDefaults())
{
    // Registered before anything reads the settings, so a key the user never changed reads as its
    // table default.
    QVariantMap defaults;
    for (const Setting& setting : settings())
        defaults.insert(setting.key, setting.defaultValue);
    m_ud->registerDefaults(defaults);
    // The callback holds this, so the destructor has to remove the observer. From here on a note
    // may arrive, which is why m_notifier is already set.
    NotificationCenter::defaultCenter()->addObserver(this, ActionNotification, nullptr,
                                                     [this](const Notification& notification) {
        actionManagerNotify(notification.userInfo);
    });
}

QRGrowlPlugin::~QRGrowlPlugin()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The check boxes call back into the plug-in, so the view must not outlive it. The pointer is
    // null if the view's owner has deleted it already, and the delete then does nothing.
    delete m_view.data();
}

QString QRGrowlPlugin::version() const
{
    return Yawper ? QStringLiteral("1.2") : QStringLiteral("1.4");
}

// Registers only the events that are switched on; switchAction() adds and removes them afterwards.
// A value that is no integer counts as off.
void QRGrowlPlugin::pluginDidLoad()
{
    for (const Setting& setting : settings()) {
        if (!setting.event.isEmpty() && m_ud->integerForKey(setting.key).value_or(0) != 0)
            m_host->addEvent(setting.event, this, setting.method);
    }
}

QWidget* QRGrowlPlugin::infoView()
{
    // The view is built once and handed out again. If it has been deleted meanwhile, the QPointer
    // is null and a new one is made.
    if (m_view)
        return m_view;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("growlPluginView"));
    auto* layout = new QVBoxLayout(view);
    for (const Setting& setting : settings()) {
        auto* box = new QCheckBox(setting.label, view);
        box->setObjectName(setting.key);
        // Set before the signal is connected; otherwise showing a setting that is on would run
        // switchAction() and add its event again.
        box->setChecked(m_ud->integerForKey(setting.key).value_or(0) != 0);
        const QString key = setting.key;
        QObject::connect(box, &QCheckBox::toggled, view, [this, key](bool on) { switchAction(key, on); });
        layout->addWidget(box);
    }
    layout->addStretch();
    m_view = view;
    return view;
}

// Applies a change at once and writes it to the settings store. A key that is not in the table
// does nothing.
void QRGrowlPlugin::switchAction(const QString& key, bool on)
{
    for (const Setting& setting : settings()) {
        if (setting.key != key)
            continue;
        // The sticky flag has no event to register and is stored as the number 0 or 1, while the
        // event settings are stored as booleans. stickyEvents() reads the flag anew for each note,
        // so the change counts from the next one.
        if (setting.event.isEmpty()) {
            m_ud->setObject(qlonglong(on ? 1 : 0), key);
        } else {
            if (on)
                m_host->addEvent(setting.event, this, setting.method);
            else
                m_host->removeEvent(setting.event, this, setting.method);
            m_ud->setObject(on, key);
        }
        m_ud->synchronize();
    }
}

QMap<QString, QString> QRGrowlPlugin::commandsHelp() const
{
    return {{QStringLiteral("NOTIFY"), QStringLiteral("Usage: GROWL.NOTIFY [-S] <title> [<description>] [<icon_file_path>]")}};
}

QRPluginCommand QRGrowlPlugin::selectorForCommand(const QString& name) const
{
    if (name != QLatin1String("NOTIFY"))
        return {};
    // The lookup is const but cmdNotify() is not, hence the cast. The returned command holds a
    // bare pointer and must not be called after the plug-in is gone.
    auto* self = const_cast<QRGrowlPlugin*>(this);
    return [self](QRCommand& frame) { return self->cmdNotify(frame); };
}

// Takes title, description and icon path in that order. It returns false only when the host cannot
// parse a token; a missing title is warned about and counts as handled.
bool QRGrowlPlugin::cmdNotify(QRCommand& frame)
{
    QString title;
    if (!m_host->parseSingleToken(frame, title))
        return false;
    if (title.isEmpty()) {
        m_host->printWarning(frame, QStringLiteral("Missing title"));
        return true;
    }
    QString description;
    QString iconPath;
    if (!m_host->parseSingleToken(frame, description) || !m_host->parseSingleToken(frame, iconPath))
        return false;
    const bool sticky = m_host->switches(frame).contains(QStringLiteral("S"));
    // An empty path or an unreadable file gives a null image, and the note then goes out without
    // an icon, as no themed name is passed either.
    const QImage icon = QRNotificationText::iconFromFile(iconPath);
    std::optional<QString> text = description;
    if (Yawper && description.isEmpty())
        text.reset();
    post(QStringLiteral("Quor-CLNotify"), title, text, icon, QString(), sticky);
    return true;
}

// The flag may be stored as a number, a boolean or a string. "true" needs the text test because as
// a number it reads 0; the default "0" fails both tests.
bool QRGrowlPlugin::stickyEvents() const
{
    const QVariant value = m_ud->objectForKey(QStringLiteral("GPStickyNotification"));
    return value.toString() == QLatin1String("true") || value.toLongLong() != 0;
}

// The common end of every note: cleans the texts and passes the result to the notifier. Only the
// body is prepared for markup, the title is always plain. The first note with a description may
// wait for the server's answer to bodyMarkup().
void QRGrowlPlugin::post(const QString& name, const QString& title, const std::optional<QString>& description,
                         const QImage& image, const QString& iconName, bool sticky, bool withTitle)
{
    QRGrowlNotifier::Note note;
    note.name = name;
    note.summary = withTitle ? QRNotificationText::plainText(title) : QString();
    note.body = description ? QRNotificationText::bodyText(*description, m_notifier->bodyMarkup()) : QString();
    note.image = image;
    note.iconName = iconName;
    note.sticky = sticky;
    m_notifier->notify(note);
}

void QRGrowlPlugin::privateMessageEvent(const QVariantMap& event)
{
    const std::optional<QString> text = twoPartText(event, QStringLiteral("%1: %2"), true);
    post(QStringLiteral("Quor-Private Message"), QStringLiteral("Private Message"), text, {}, UserInfoIcon, stickyEvents());
}

void QRGrowlPlugin::channelNoticeEvent(const QVariantMap& event)
{
    const QStringList p = parameters(event);
    std::optional<QString> text;
    QImage picture;
    // Needs three parameters: the sender, the text shown in brackets and the message. For a nick
    // "bob", "#quor" and "hello" the body reads "(#quor) bob: hello".
    if (p.size() >= 3) {
        const QString nick = QRScriptPluginInterface::nickPart(p.at(0));
        text = QStringLiteral("(%1) %2: %3").arg(p.at(1), nick, p.at(2));
        // A missing or non-numeric id becomes 0.
        const uint channel = event.value(QStringLiteral("ReferenceID")).toString().toUInt();
        // Without a picture in the host's answer value() gives a null image, and the note has no
        // icon, since no themed name stands in for it.
        picture = m_host->infoForUser(nick, channel).value(QStringLiteral("QRUserImage")).value<QImage>();
    } else if (!Yawper) {
        text = QString();
    }
    post(QStringLiteral("Quor-Channel Notice"), QStringLiteral("Channel Notice"), text, picture, QString(), stickyEvents());
}

void QRGrowlPlugin::privateNoticeEvent(const QVariantMap& event)
{
    const std::optional<QString> text = twoPartText(event, QStringLiteral("%1: %2"), true);
    post(QStringLiteral("Quor-Private Notice"), QStringLiteral("Private Notice"), text, {}, UserInfoIcon, stickyEvents());
}

void QRGrowlPlugin::serverNoticeEvent(const QVariantMap& event)
{
    // The first parameter is shown whole here, not cut to a nick: "[first] second".
    const std::optional<QString> text = twoPartText(event, QStringLiteral("[%1] %2"), false);
    post(QStringLiteral("Quor-Server Notice"), QStringLiteral("Server Notice"), text, {}, ApplicationIcon, stickyEvents());
}

void QRGrowlPlugin::onlineEvent(const QVariantMap& event)
{
    // With no nick in the event the Yawper build sends neither title nor text, hence withTitle is
    // passed on.
    const NotifyText note = notifyText(event, QStringLiteral("%1 is on"));
    post(QStringLiteral("Quor-Notify OnLine"), QStringLiteral("Notify OnLine"), note.text, {}, UserInfoIcon, stickyEvents(),
         note.withTitle);
}

void QRGrowlPlugin::offlineEvent(const QVariantMap& event)
{
    const NotifyText note = notifyText(event, QStringLiteral("%1 is off"));
    post(QStringLiteral("Quor-Notify OffLine"), QStringLiteral("Notify OffLine"), note.text, {}, UserInfoIcon, stickyEvents(),
         note.withTitle);
}

// Runs for each note posted by an action rule. A missing title or description becomes an empty
// string, in both builds. The sticky value is accepted in the same forms as in stickyEvents().
void QRGrowlPlugin::actionManagerNotify(const QVariantMap& info)
{
    const QVariant sticky = info.value(QStringLiteral("GROWL_NOTIFICATION_STICKY"));
    post(QStringLiteral("Quor-AMNotify"), info.value(QStringLiteral("GROWL_NOTIFICATION_TITLE")).toString(),
         info.value(QStringLiteral("GROWL_NOTIFICATION_DESCRIPTION")).toString(), {}, ApplicationIcon,
         sticky.toString() == QLatin1String("true") || sticky.toLongLong() != 0);
}

std::unique_ptr<QRScriptPluginProtocol> QRGrowlPluginFactory::create(QRScriptPluginInterface* host)
{
    auto notifier = std::make_unique<QRGrowlNotifier>();
    // Yawper loads only where a notification service answers, and says why it does not.
    QString why;
    // The Growl build never gets as far as asking the bus and loads even when no service is there.
    if (Yawper && !notifier->serviceAvailable(&why)) {
        SysLog::log(QStringLiteral("Yawper: desktop notifications are off: %1").arg(why));
        // A null result tells the caller that there is no plug-in; the notifier and its bus
        // connection are released here.
        return nullptr;
    }
    return std::make_unique<QRGrowlPlugin>(host, std::move(notifier));
}
