// The Server plug-in's functions and commands.
#include "QRServerPlugin.h"
#include "QRScriptPluginInterface.h"

namespace {

// A missing parameter reads as a null string, so callers treat it like an empty one.
QString param(const QStringList& params, qsizetype index)
{
    return index < params.size() ? params.at(index) : QString();
}

// A value only when the host gave some text.
void text(std::optional<QString>& result, const QString& value)
{
    // Null leaves the result unset, while an empty but non-null text is still returned as a value.
    if (!value.isNull())
        result = value;
}

} // namespace

// Fills the tables that map names to handlers. The simple functions differ only in the host call
// they make, so serverFunction() wraps them; its 0 is the position of the server id among the
// parameters. The others take different parameters or build a list and have methods of their own.
// The handlers keep the host pointer, so the host must outlive the plug-in.
QRServerPlugin::QRServerPlugin(QRScriptPluginInterface* host) : m_host(host)
{
    QRScriptPluginInterface* h = host;
    const auto number = [](std::optional<QString>& result, long long value) { result = QString::number(value); };
    m_functions = {
        {QStringLiteral("AWAYMESSAGE"), serverFunction(0, [h](uint id, QRCommand&, std::optional<QString>& r) { text(r, h->awayMessage(id)); })},
        {QStringLiteral("CHANNEL"), [this](QRCommand& f, const QStringList& p, std::optional<QString>& r) { return channelFunction(f, p, r); }},
        {QStringLiteral("CHANNELCOUNT"), serverFunction(0, [h, number](uint id, QRCommand&, std::optional<QString>& r) { number(r, h->numberOfChannels(id)); })},
        {QStringLiteral("CHANNELLIST"), [this](QRCommand& f, const QStringList& p, std::optional<QString>& r) { return channelListFunction(f, p, r); }},
        {QStringLiteral("DISPLAYNAME"), serverFunction(0, [h](uint id, QRCommand&, std::optional<QString>& r) { text(r, h->displayName(id)); })},
        {QStringLiteral("IRCSERVER"), serverFunction(0, [h](uint id, QRCommand&, std::optional<QString>& r) { text(r, h->hostName(id)); })},
        {QStringLiteral("ISAWAY"), serverFunction(0, [h, number](uint id, QRCommand&, std::optional<QString>& r) { number(r, h->isAway(id)); })},
        {QStringLiteral("ISCONNECTED"), serverFunction(0, [h, number](uint id, QRCommand&, std::optional<QString>& r) { number(r, h->isConnected(id)); })},
        {QStringLiteral("ISIGNORED"), [this](QRCommand& f, const QStringList& p, std::optional<QString>& r) { return isIgnoredFunction(f, p, r); }},
        {QStringLiteral("ISREGISTERED"), serverFunction(0, [h, number](uint id, QRCommand&, std::optional<QString>& r) { number(r, h->isRegistered(id)); })},
        {QStringLiteral("LOGNAME"), serverFunction(0, [h](uint id, QRCommand&, std::optional<QString>& r) { text(r, h->serverLogName(id)); })},
        {QStringLiteral("NICK"), serverFunction(0, [h](uint id, QRCommand&, std::optional<QString>& r) { text(r, h->nickname(id)); })},
        {QStringLiteral("REALNAME"), serverFunction(0, [h](uint id, QRCommand&, std::optional<QString>& r) { text(r, h->realname(id)); })},
    };
    // Taken from the function table, so each function has a help entry, if an empty one, and a new
    // function needs no second edit.
    for (auto it = m_functions.cbegin(); it != m_functions.cend(); ++it)
        m_functionsHelp.insert(it.key(), QString(""));
    m_commands = {
        {QStringLiteral("LOGOPEN"), [this](QRCommand& f) { return logCommand(f, true); }},
        {QStringLiteral("LOGCLOSE"), [this](QRCommand& f) { return logCommand(f, false); }},
    };
    m_commandsHelp = {{QStringLiteral("LOGOPEN"), QString("")}, {QStringLiteral("LOGCLOSE"), QString("")}};
}

// Turns a server parameter into a connection id, or 0 after printing a warning. No text means the
// current server; " 3 " gives 3; "abc" or blanks alone give 0 and so the first warning.
uint QRServerPlugin::findConnection(QRCommand& frame, const QString& text) const
{
    const uint id = text.isEmpty() ? m_host->currentServer() : text.trimmed().toUInt();
    if (id == 0) {
        m_host->printWarning(frame, QStringLiteral("I can't find the IRC Server"));
        return 0;
    }
    if (!m_host->isIRCConnection(id)) {
        m_host->printWarning(frame, QStringLiteral("You are not on an IRC Server!"));
        return 0;
    }
    return id;
}

// Wraps a getter with the lookup of its server. Without a connection the getter is not called and
// the result stays unset, but the function still returns true, as the warning has been printed.
// The closure holds this and must not outlive the plug-in.
QRPluginFunction QRServerPlugin::serverFunction(int index, Getter getter) const
{
    return [this, index, getter](QRCommand& frame, const QStringList& params, std::optional<QString>& result) {
        if (const uint id = findConnection(frame, param(params, index)))
            getter(id, frame, result);
        return true;
    };
}

// Takes the channel name, then an optional server. An empty name ends quietly, before any server
// is looked up and warned about.
bool QRServerPlugin::channelFunction(QRCommand& frame, const QStringList& params, std::optional<QString>& result) const
{
    const QString name = param(params, 0);
    if (name.isEmpty())
        return true;
    if (const uint id = findConnection(frame, param(params, 1)))
        result = QString::number(m_host->channelWithName(name, id));
    return true;
}

bool QRServerPlugin::channelListFunction(QRCommand& frame, const QStringList& params, std::optional<QString>& result) const
{
    const uint id = findConnection(frame, param(params, 0));
    if (!id)
        return true;
    // The return value is declared an array before the first element is added. The elements are
    // numbered from 0 and share one buffer.
    m_host->setArrayReturnValue(frame);
    QString buffer;
    const QStringList channels = m_host->channelsOnServer(id);
    for (qsizetype index = 0; index < channels.size(); ++index)
        m_host->addToArrayOrDictionaryReturnValue(frame, int(index), channels.at(index), buffer);
    // A server without channels leaves the result unset.
    if (!buffer.isEmpty())
        result = buffer;
    return true;
}

// Takes the user, the type and an optional server; with fewer than two parameters it gives no
// result and no warning.
bool QRServerPlugin::isIgnoredFunction(QRCommand& frame, const QStringList& params, std::optional<QString>& result) const
{
    if (params.size() < 2)
        return true;
    const uint id = findConnection(frame, param(params, 2));
    if (!id)
        return true;
    // Text that is no number gives type 0, and so does anything from 10 up: 9 stays 9, 12 becomes
    // 0. Negative numbers pass through unchanged.
    int type = params.at(1).trimmed().toInt();
    if (type >= 10)
        type = 0;
    // Only an answer of exactly 1 counts as ignored; any other value reads as "0".
    result = m_host->isIgnoredUser(params.at(0), type, id) == 1 ? QStringLiteral("1") : QStringLiteral("0");
    return true;
}

// Serves both log commands. It returns false only when the rest of the command cannot be parsed.
bool QRServerPlugin::logCommand(QRCommand& frame, bool open) const
{
    QString rest;
    if (!m_host->parseCommandFinalPart(frame, rest))
        return false;
    // Unlike findConnection(), this trims before testing for emptiness, so blanks alone mean the
    // current server. It prints no warning and does not ask whether the id is a connection: 0 ends
    // quietly and any other id goes to the host as it is.
    const uint id = rest.trimmed().isEmpty() ? m_host->currentServer() : rest.trimmed().toUInt();
    if (id == 0)
        return true;
    if (open)
        m_host->serverOpenLog(id);
    else
        m_host->serverCloseLog(id);
    return true;
}

// The caller owns the plug-in, which only borrows the host.
std::unique_ptr<QRScriptPluginProtocol> QRServerPluginFactory::create(QRScriptPluginInterface* host)
{
    return std::make_unique<QRServerPlugin>(host);
}
