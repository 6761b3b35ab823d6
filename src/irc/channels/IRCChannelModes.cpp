// The channel's mode engine: a MODE line from the server, and the reply to the channel's own
// MODE query. Which letters take a parameter comes from what the server announced (PREFIX and
// CHANMODES), falling back to the letters every server knows, so a letter this client has no use
// for still takes its own parameter and never hands it to the next letter.
#include "IRCChannel.h"

#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IRCServerCapabilities.h"
#include "IRCTokens.h"
#include "QuorExtension.h"

#include <QCoreApplication>
#include <array>

namespace {

enum class ModeKind { Status, List, Key, Limit, Flag, Other };

// The texts of one status or list letter: the script event's name part and the four lines
// (added to me, added to another, removed from me, removed from another).
struct LetterTexts {
    char16_t letter;
    const char* event;
    std::array<const char*, 4> lines;
};

constexpr std::array<LetterTexts, 6> StatusTexts{{
    {u'q', "ChanOwner",
     {QT_TRANSLATE_NOOP("IRCChannel", "Now you are Chan Owner"), QT_TRANSLATE_NOOP("IRCChannel", "%1 is the Chan Owner"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your ChanOwner status has been removed by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the ChanOwner status for %2")}},
    {u'a', "ChanAdmin",
     {QT_TRANSLATE_NOOP("IRCChannel", "Now you are Chan Admin"), QT_TRANSLATE_NOOP("IRCChannel", "%1 is the Chan Admin"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your ChanAdmin status has been removed by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the ChanAdmin status for %2")}},
    {u'o', "Op",
     {QT_TRANSLATE_NOOP("IRCChannel", "You have been opped by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has been opped by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your op status has been removed by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the op status for %2")}},
    {u'h', "HalfOp",
     {QT_TRANSLATE_NOOP("IRCChannel", "You have been half opped by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has been half opped by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your half op status has been removed by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the half op status for %2")}},
    {u'v', "Voice",
     {QT_TRANSLATE_NOOP("IRCChannel", "You have been voiced by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has been voiced by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your voice status has been removed by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the voice status for %2")}},
    {u'u', "UserOp",
     {QT_TRANSLATE_NOOP("IRCChannel", "You have been opped by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has been opped by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your user op status has been removed by %1"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the user op status for %2")}},
}};

// List letters name their events in full: added to me, added, removed from me, removed.
struct ListTexts {
    char16_t letter;
    std::array<const char*, 4> events;
    std::array<const char*, 4> lines;
};

constexpr std::array<ListTexts, 3> ListLetterTexts{{
    {u'b',
     {"OnMeBan", "OnBan", "OnMeUnban", "OnUnban"},
     {QT_TRANSLATE_NOOP("IRCChannel", "You have banned by %1 (%2)"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has been banned by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your ban has been removed by %1 (%2)"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the ban for %2")}},
    {u'e',
     {"OnMeBanException", "OnBanException", "OnMeBanExceptionRemove", "OnBanExceptionRemove"},
     {QT_TRANSLATE_NOOP("IRCChannel", "Ban exception added for you by %1 (%2)"),
      QT_TRANSLATE_NOOP("IRCChannel", "Ban exception added for %1 by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your ban exception has been removed by %1 (%2)"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the ban exception for %2")}},
    {u'I',
     {"OnMeInviteException", "OnInviteException", "OnMeInviteExceptionRemove", "OnInviteExceptionRemove"},
     {QT_TRANSLATE_NOOP("IRCChannel", "Invite exception added for you by %1 (%2)"),
      QT_TRANSLATE_NOOP("IRCChannel", "Invite exception added for %1 by %2"),
      QT_TRANSLATE_NOOP("IRCChannel", "Your invite exception has been removed by %1 (%2)"),
      QT_TRANSLATE_NOOP("IRCChannel", "%1 has removed the invite exception for %2")}},
}};

QString translated(const char* text)
{
    return QCoreApplication::translate("IRCChannel", text);
}

// Fills %1, %2, ... in one pass: a nick or mask holding "%1" is never filled in again, and a text
// that shows fewer of the values than it is given simply leaves the rest out. The text between
// the markers is copied a run at a time.
QString fill(const QString& format, std::initializer_list<QString> values)
{
    qsizetype size = format.size();
    for (const QString& value : values)
        size += value.size();
    QString filled;
    filled.reserve(size);
    const QStringView text(format);
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%' || text[i + 1] < u'1' || text[i + 1] > u'9')
            continue;
        const auto index = std::size_t(text[i + 1].unicode() - u'1');
        if (index >= values.size())
            continue;
        filled.append(text.sliced(copied, i - copied));
        filled.append(*(values.begin() + index));
        ++i;
        copied = i + 1;
    }
    filled.append(text.sliced(copied));
    return filled;
}

// The quadrant of a letter's texts: 0 added to me, 1 added, 2 removed from me, 3 removed.
std::size_t quadrant(bool add, bool me)
{
    return (add ? 0 : 2) + (me ? 0 : 1);
}

// The script event of a status letter's change, by the quadrant of its texts: "OnMeOp", "OnOp",
// "OnMeDeOp", "OnDeOp". Made once for the process.
const QString& statusEventName(const LetterTexts& texts, bool add, bool me)
{
    static const auto names = [] {
        std::array<std::array<QString, 4>, StatusTexts.size()> all;
        for (std::size_t letter = 0; letter < StatusTexts.size(); ++letter) {
            for (const bool added : {true, false}) {
                for (const bool toMe : {true, false}) {
                    all[letter][quadrant(added, toMe)] = QLatin1String(toMe ? "OnMe" : "On")
                        + QLatin1String(added ? "" : "De") + QLatin1String(StatusTexts[letter].event);
                }
            }
        }
        return all;
    }();
    return names[std::size_t(&texts - StatusTexts.data())][quadrant(add, me)];
}

} // namespace

struct IRCChannel::ModeRules {
    QString prefixLetters;              // member status letters of PREFIX
    QString chanModes;                  // CHANMODES as the server announced it
    std::array<QStringView, 4> groups;  // its parts A (lists), B (always a parameter), C (on "+"), D (none)

    int groupOf(QChar letter) const
    {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].contains(letter))
                return int(g);
        }
        return -1;
    }

    bool takesParameter(QChar letter, bool add) const
    {
        if (prefixLetters.contains(letter))
            return true;
        switch (groupOf(letter)) {
        case 0:
        case 1:
            return true;
        case 2:
            return add;
        case 3:
            return false;
        default:
            // Not announced: the letters every server knows.
            if (QStringView(u"qaohvubeIk").contains(letter))
                return true;
            return letter == u'l' && add;
        }
    }

    ModeKind kindOf(QChar letter) const
    {
        if (QStringView(u"qaohvu").contains(letter)) {
            // A server that announces one of these as a channel mode of its own (a quiet list
            // "q", say) does not mean member status by it.
            const bool status = prefixLetters.contains(letter) || groupOf(letter) < 0;
            return status ? ModeKind::Status : ModeKind::Other;
        }
        if (QStringView(u"beI").contains(letter))
            return ModeKind::List;
        if (letter == u'k')
            return ModeKind::Key;
        if (letter == u'l')
            return ModeKind::Limit;
        if (QStringView(u"psitnm").contains(letter))
            return ModeKind::Flag;
        return ModeKind::Other;
    }
};

// What one MODE line keeps while its letters are applied.
struct IRCChannel::ModeLine {
    QString address;   // the setter's full address
    QString setter;    // its nick
    QString modeText;
    QString me;        // the own nick
    QString myAddress; // the own nick!user@host when this channel knows it
    bool quiet = false; // the setter is ignored: the model changes, nothing else happens
    bool halted = false;
    bool usersChanged = false;
    bool modesChanged = false;
    QStringList changedNicks; // members whose status modes changed
    bool allUsersChanged = false;
};

IRCChannel::ModeRules IRCChannel::modeRules() const
{
    ModeRules rules;
    IRCConnection* owner = connection();
    if (!owner) {
        rules.prefixLetters = IRCServerCapabilities::defaults().value(QStringLiteral("ModeFlags"));
        return rules;
    }
    rules.prefixLetters = owner->isupport().value(QStringLiteral("ModeFlags"));
    // The first four comma-separated parts, viewed in the announced text (its block is shared by
    // every copy of the rules): no list and no part copied for every MODE line.
    rules.chanModes = owner->isupport().value(QStringLiteral("CHANMODES"));
    QStringView rest = rules.chanModes;
    for (QStringView& group : rules.groups) {
        const qsizetype comma = rest.indexOf(u',');
        group = comma < 0 ? rest : rest.first(comma);
        if (comma < 0)
            break;
        rest = rest.sliced(comma + 1);
    }
    return rules;
}

// --- Flag setters and the mode text -----------------------------------------------------------------

void IRCChannel::setFlagLocked(bool& flag, QChar letter, bool on, bool inverted)
{
    flag = on;
    if (on != inverted) {
        if (!m_chanModes.contains(letter))
            m_chanModes.append(letter);
    } else {
        m_chanModes.remove(letter);
    }
}

#define QUOR_CHANNEL_FLAG(getter, setter, member, letter, inverted)                                   \
    bool IRCChannel::getter() const                                                                   \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        return member;                                                                                \
    }                                                                                                 \
    void IRCChannel::setter(bool on)                                                                  \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        setFlagLocked(member, QChar(letter), on, inverted);                                           \
    }
QUOR_CHANNEL_FLAG(privateChannel, setPrivateChannel, m_private, u'p', false)
QUOR_CHANNEL_FLAG(secretChannel, setSecretChannel, m_secret, u's', false)
QUOR_CHANNEL_FLAG(inviteChannel, setInviteChannel, m_invite, u'i', false)
QUOR_CHANNEL_FLAG(topicOnlyOperator, setTopicOnlyOperator, m_topicOnlyOperator, u't', false)
QUOR_CHANNEL_FLAG(moderatedChannel, setModeratedChannel, m_moderated, u'm', false)
QUOR_CHANNEL_FLAG(outMessagesChannel, setOutMessagesChannel, m_outmessages, u'n', true)
QUOR_CHANNEL_FLAG(keyedChannel, setKeyedChannel, m_keyedchan, u'k', false)
#undef QUOR_CHANNEL_FLAG

QString IRCChannel::channelModes() const
{
    QMutexLocker lock(&m_mutex);
    return m_chanModes;
}

// --- MODE from the server ---------------------------------------------------------------------------------

void IRCChannel::eventModes(const IRCTokens& tokens, bool quiet)
{
    const ModeRules rules = modeRules();
    ModeLine line;
    line.quiet = quiet;
    line.address = tokens.at(0);
    line.setter = QuorExtension::nickPart(line.address);
    line.modeText = tokens.at(3);
    IRCConnection* owner = connection();
    line.me = owner ? owner->nickname() : QString();
    if (userHasUserHost(line.me))
        line.myAddress = line.me + u'!' + userHostForUser(line.me);
    line.halted = halted();

    bool add = false;
    qsizetype next = 4;
    for (const QChar letter : std::as_const(line.modeText)) {
        if (letter == u'+' || letter == u'-') {
            add = letter == u'+';
            continue;
        }
        QString parameter;
        if (rules.takesParameter(letter, add)) {
            if (next < tokens.size())
                parameter = tokens.at(next++);
            else if (letter != u'k' || add) // a bare "-k" still clears the key
                continue;
        }
        switch (rules.kindOf(letter)) {
        case ModeKind::Status:
            applyStatusMode(line, letter, add, parameter);
            break;
        case ModeKind::List:
            applyListMode(line, letter, add, parameter);
            break;
        case ModeKind::Key:
            applyKeyMode(line, add, parameter);
            break;
        case ModeKind::Limit:
            applyLimitMode(line, add, parameter);
            break;
        case ModeKind::Flag:
            applyFlagMode(line, letter, add);
            break;
        case ModeKind::Other:
            line.usersChanged = line.modesChanged = line.allUsersChanged = true;
            showModeLine(line, fill(tr("Channel modes for %1 are %2"), {contextName(), line.modeText}));
            break;
        }
    }
    // Status modes name their members, so that a view updates only their rows.
    if (line.usersChanged && !line.allUsersChanged)
        post(UsersDidChange, {{QStringLiteral("Nicks"), line.changedNicks}});
    else if (line.usersChanged)
        post(UsersDidChange);
    if (line.modesChanged)
        post(ChannelModeDidChange);
}

bool IRCChannel::concernsMe(const ModeLine& line, const QString& parameter, bool mask) const
{
    if (line.me.isEmpty())
        return false;
    if (QuorExtension::stringMatchWild(line.me, parameter) > 0)
        return true;
    // A mask names people by address as often as by nick.
    return mask && !line.myAddress.isEmpty() && QuorExtension::stringMatchWild(line.myAddress, parameter) > 0;
}

void IRCChannel::fireModeEvent(ModeLine& line, const QString& type, IRCEventParams params)
{
    if (line.quiet)
        return;
    if (IRCEngineServices::fireEvent(type, this, params)) {
        line.halted = true;
        setHalted();
    }
}

void IRCChannel::showModeLine(ModeLine& line, const QString& text)
{
    if (line.quiet)
        return;
    // A halt belongs to the whole server line: once set, no later letter of it is shown either.
    if (line.halted || halted()) {
        line.halted = true;
        return;
    }
    playSound(QStringLiteral("ChannelMode"));
    show(text, line.setter, QRMessage::Mode);
}

void IRCChannel::applyStatusMode(ModeLine& line, QChar letter, bool add, const QString& parameter)
{
    const QString target = QuorExtension::nickPart(parameter);
    const bool me = concernsMe(line, parameter, false);
    switch (letter.unicode()) {
    case u'q': setChanOwnerTo(add, target); break;
    case u'a': setChanAdminTo(add, target); break;
    case u'o': setOperatorTo(add, target); break;
    case u'h': setHalfOpTo(add, target); break;
    case u'v': setVoiceTo(add, target); break;
    default: setUserOpTo(add, target); break;
    }
    const auto texts = std::find_if(StatusTexts.begin(), StatusTexts.end(),
                                    [letter](const LetterTexts& t) { return t.letter == letter.unicode(); });
    const QString name = contextName();
    fireModeEvent(line, statusEventName(*texts, add, me), [&] {
        return me ? QStringList{line.address, name} : QStringList{line.address, name, target};
    });
    const QString format = translated(texts->lines[quadrant(add, me)]);
    const QString text = add ? fill(format, {me ? line.setter : target, line.setter}) : fill(format, {line.setter, target});
    if (letter == u'o' && !line.quiet)
        runOperatorActions(add, target);
    line.usersChanged = true;
    line.changedNicks.append(target);
    showModeLine(line, text);
}

void IRCChannel::runOperatorActions(bool add, const QString& target)
{
    const std::optional<IRCUser> member = userSnapshotWithName(target);
    const QString userhost = member ? member->userHost() : QString();
    const QString source = member ? member->nickuserhost() : QString();
    IRCEngineServices::runActions(add ? IRCActions::OperatorGiven : IRCActions::OperatorTaken, connection(), target,
                                  contextName(), userhost, QString(), this, source, this, IRCActions::NoDisplay);
}

void IRCChannel::applyListMode(ModeLine& line, QChar letter, bool add, const QString& mask)
{
    const bool me = concernsMe(line, mask, true);
    switch (letter.unicode()) {
    case u'b': add ? addBan(mask) : removeBan(mask); break;
    case u'e': add ? addException(mask) : removeException(mask); break;
    default: add ? addInvite(mask) : removeInvite(mask); break;
    }
    const auto texts = std::find_if(ListLetterTexts.begin(), ListLetterTexts.end(),
                                    [letter](const ListTexts& t) { return t.letter == letter.unicode(); });
    const std::size_t which = quadrant(add, me);
    const QString name = contextName();
    fireModeEvent(line, QString::fromLatin1(texts->events[which]), [&] {
        return me ? QStringList{line.address, name} : QStringList{line.address, name, mask};
    });
    const QString format = translated(texts->lines[which]);
    const QString text = (add && !me) ? fill(format, {mask, line.setter}) : fill(format, {line.setter, mask});
    line.modesChanged = true;
    showModeLine(line, text);
}

void IRCChannel::applyKeyMode(ModeLine& line, bool add, const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        setFlagLocked(m_keyedchan, u'k', add);
        m_keychan = add ? key : QString(QLatin1String(""));
    }
    const QString name = contextName();
    if (add) {
        fireModeEvent(line, QStringLiteral("OnKeySet"), [&] { return QStringList{line.address, name, key}; });
        line.modesChanged = true;
        showModeLine(line, fill(tr("Key for channel %1 is %2"), {name, key}));
    } else {
        fireModeEvent(line, QStringLiteral("OnKeyUnset"), [&] { return QStringList{line.address, name}; });
        line.modesChanged = true;
        showModeLine(line, fill(tr("Key for channel %1 has been removed"), {name}));
    }
}

void IRCChannel::applyLimitMode(ModeLine& line, bool add, const QString& limit)
{
    int value = 0;
    if (add)
        QuorExtension::intValue(limit, &value);
    {
        QMutexLocker lock(&m_mutex);
        m_maxUsers = value;
        m_maxUsersBy = line.setter;
    }
    const QString name = contextName();
    if (add)
        fireModeEvent(line, QStringLiteral("OnLimitSet"), [&] { return QStringList{line.setter, name, limit}; });
    else
        fireModeEvent(line, QStringLiteral("OnLimitUnset"), [&] { return QStringList{line.setter, name}; });
    line.modesChanged = true;
    showModeLine(line, fill(tr("%1 has set max number of users to %2"), {line.setter, QString::number(value)}));
}

void IRCChannel::applyFlagMode(ModeLine& line, QChar letter, bool add)
{
    const char* modeName = nullptr;
    switch (letter.unicode()) {
    case u'p': setPrivateChannel(add); modeName = QT_TRANSLATE_NOOP("IRCChannel", "Private Channel"); break;
    case u's': setSecretChannel(add); modeName = QT_TRANSLATE_NOOP("IRCChannel", "Secret Channel"); break;
    case u'i': setInviteChannel(add); modeName = QT_TRANSLATE_NOOP("IRCChannel", "Invite Channel"); break;
    case u'n': setOutMessagesChannel(!add); modeName = QT_TRANSLATE_NOOP("IRCChannel", "No External Messages"); break;
    case u'm': setModeratedChannel(add); modeName = QT_TRANSLATE_NOOP("IRCChannel", "Moderate Channel"); break;
    default: setTopicOnlyOperator(add); break;
    }
    line.modesChanged = true;
    if (!modeName) {
        showModeLine(line, add ? tr("Topic modificable only by an operator") : tr("Topic modificable by all"));
        return;
    }
    const QString lead = add ? tr("%1 has set the mode ") : tr("%1 has unset the mode ");
    showModeLine(line, fill(lead, {line.setter}) + u'"' + translated(modeName) + u'"');
}

// --- The reply to the channel's own MODE query ---------------------------------------------------------------

void IRCChannel::eventRPLCHANNELMODESIS(const IRCTokens& tokens)
{
    setWaitForChannelModes(false);
    const QString text = tokens.at(4);
    const ModeRules rules = modeRules();
    QMutexLocker lock(&m_mutex);
    if (text.size() == 1) {
        m_chanModes = QStringLiteral("+");
        m_private = m_secret = m_invite = m_topicOnlyOperator = m_moderated = m_keyedchan = false;
        m_outmessages = true;
        m_keychan = QString(QLatin1String(""));
    }
    bool add = false;
    qsizetype next = 5;
    for (const QChar letter : text) {
        if (letter == u'+' || letter == u'-') {
            add = letter == u'+';
            continue;
        }
        // Every letter that takes a parameter takes its own, known to this client or not.
        const bool hasParameter = rules.takesParameter(letter, add) && next < tokens.size();
        const QString parameter = hasParameter ? tokens.at(next++) : QString();
        switch (letter.unicode()) {
        case u'p': setFlagLocked(m_private, letter, add); break;
        case u's': setFlagLocked(m_secret, letter, add); break;
        case u'i': setFlagLocked(m_invite, letter, add); break;
        case u't': setFlagLocked(m_topicOnlyOperator, letter, add); break;
        case u'm': setFlagLocked(m_moderated, letter, add); break;
        case u'n': setFlagLocked(m_outmessages, letter, !add, true); break;
        case u'k':
            setFlagLocked(m_keyedchan, letter, true);
            if (hasParameter)
                m_keychan = parameter;
            break;
        case u'l':
            if (hasParameter)
                QuorExtension::intValue(parameter, &m_maxUsers);
            break;
        default: break;
        }
    }
    lock.unlock();
    post(ChannelModeDidChange);
}
