// One action rule: its construction, its condition lists and responses.
#include "QRAction.h"

#include "IRCControlCodes.h"
#include "QuorExtension.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// The operator is stored as a plain int, which is how evaluate reads it back and how the archive
// keeps it.
QVariantMap condition(const QVariant& operand, int op)
{
    return QVariantMap{{QRAction::OperandKey, operand}, {QRAction::OperatorKey, op}};
}

// The categories an event tests, in the order they are tested.
enum Category : unsigned { From = 1, Channel = 2, Mask = 4, Message = 8 };

// Returns a bit set, so evaluate can check membership with a single mask: a private message gives
// 1 + 4 + 8 = 13, which leaves out Channel (2). An event not listed gives 0; evaluate then tests
// no category and its result is simply m_all.
unsigned categoriesOf(int event)
{
    switch (event) {
    case QRAction::ChannelMessage:
    case QRAction::ChannelNotice:
        return From | Channel | Mask | Message;
    case QRAction::PrivateMessage:
    case QRAction::PrivateNotice:
        return From | Mask | Message;
    case QRAction::Join:
    case QRAction::Part:
    case QRAction::OperatorGiven:
    case QRAction::OperatorTaken:
        return From | Channel | Mask;
    case QRAction::OwnJoin:
    case QRAction::OwnPart:
        return Channel;
    case QRAction::ServerNotice:
        return From | Message;
    default:
        return 0;
    }
}

// A from or message operand against the tested text.
bool textHolds(const QString& text, const QString& operand, int op)
{
    switch (op) {
    case QRAction::Contains:
    case QRAction::IsIn:
        // For text both operators ask the same thing: whether the operand occurs in the text,
        // whatever its case.
        return text.contains(operand, Qt::CaseInsensitive);
    case QRAction::DoesNotContain:
        return !text.contains(operand, Qt::CaseInsensitive);
    case QRAction::BeginsWith:
        // Beginnings and endings respect case, unlike the containing tests: "Hello" contains "he"
        // but does not begin with it.
        return text.startsWith(operand, Qt::CaseSensitive);
    case QRAction::EndsWith:
        return text.endsWith(operand, Qt::CaseSensitive);
    case QRAction::MatchesRegex:
        return QuorExtension::matchRegularExpression(text, operand, true, true, nullptr);
    default:
        return false;
    }
}

// A channel operand (a list of names) against the event's channel name: with IsIn one listed
// name occurs in it, with any other operator one listed name does not.
bool channelHolds(const QString& channel, const QStringList& names, int op)
{
    // With the names "help" and "dev" and the channel "#help", IsIn holds at "help". Any other
    // operator passes over "help", which occurs, and holds at "dev", which does not. An empty list
    // holds under no operator.
    const bool wantOccurring = op == QRAction::IsIn;
    for (const QString& name : names) {
        if (channel.contains(name, Qt::CaseInsensitive) == wantOccurring)
            return true;
    }
    return false;
}

// Combines the results of a category's conditions: every one in "all" mode, at least one in
// "any" mode. An empty list holds in "all" mode only.
template <class Test>
bool combine(const QVariantList& conditions, bool all, Test holds)
{
    if (conditions.isEmpty())
        return all;
    for (const QVariant& entry : conditions) {
        const bool result = holds(entry.toMap());
        // The first false settles "all" mode and the first true settles "any" mode, so later
        // conditions are not tested.
        if (all && !result)
            return false;
        if (!all && result)
            return true;
    }
    // Reached only when nothing settled it: in "all" mode every condition held, in "any" mode none
    // did, so the mode itself is the answer.
    return all;
}

} // namespace

QRAction::QRAction(int event, std::optional<qlonglong> profileID)
    : m_actionID(static_cast<int>(QDateTime::currentSecsSinceEpoch()))
    , m_event(event)
    , m_profileID(profileID)
{
}

// Leaves the members at their declared defaults, which fromArchiveMap uses for keys the archive
// lacks.
QRAction::QRAction() = default;

void QRAction::addConditionFrom(const QString& operand, int op)
{
    // An empty operand occurs in every text, so a stored one would make a containing condition
    // hold for everything.
    if (!operand.isEmpty())
        m_fromConditions.append(condition(operand, op));
}

void QRAction::addConditionChannel(const QString& names, int op)
{
    if (names.isEmpty())
        return;
    static const QRegularExpression separators(QStringLiteral("[ \t,]"));
    // Runs of separators count as one: "#a, #b" splits at the comma and at the space, and the
    // empty piece between them is dropped, leaving two names.
    const QStringList list = names.split(separators, Qt::SkipEmptyParts);
    m_channelConditions.append(condition(list, op));
}

// A mask carries no operator, because evaluate only ever matches it as a wildcard pattern.
void QRAction::addConditionMask(const QString& mask)
{
    if (!mask.isEmpty())
        m_maskConditions.append(QVariantMap{{OperandKey, mask}});
}

void QRAction::addConditionMessage(const QString& operand, int op)
{
    if (!operand.isEmpty())
        m_messageConditions.append(condition(operand, op));
}

void QRAction::addResponse(QRActionResponse response)
{
    // Set before the move, so the stored response already knows its rule.
    response.setAction(this);
    m_responses.append(std::move(response));
}

// Decides whether the rule applies to one event. The answer is returned and also kept in
// m_conditionsSatisfied, which is cleared first so that an early return leaves it false. The
// relaxed order makes only the flag itself atomic; it does not order any other data between
// threads.
bool QRAction::evaluate(qlonglong connectionProfileID, const QString& from, const QString& channel,
                        const QString& userhost, const QString& message) const
{
    m_conditionsSatisfied.store(false, std::memory_order_relaxed);
    // A rule without a profile applies to every connection.
    if (m_profileID && *m_profileID != connectionProfileID)
        return false;
    bool result = false;
    if (m_event == NotifyOnLine || m_event == NotifyOffLine) {
        // These two events compare only the nick and ignore the condition lists. An empty stored
        // nick never matches, not even an empty from.
        result = !m_onoffNick.isEmpty() && m_onoffNick.compare(from, Qt::CaseInsensitive) == 0;
    } else {
        const unsigned categories = categoriesOf(m_event);
        const auto test = [&](Category category) {
            switch (category) {
            case From:
                return combine(m_fromConditions, m_all, [&](const QVariantMap& c) {
                    return textHolds(from, c.value(OperandKey).toString(), c.value(OperatorKey).toInt());
                });
            case Channel:
                return combine(m_channelConditions, m_all, [&](const QVariantMap& c) {
                    return channelHolds(channel, c.value(OperandKey).toStringList(), c.value(OperatorKey).toInt());
                });
            case Mask:
                return combine(m_maskConditions, m_all, [&](const QVariantMap& c) {
                    // Only a positive result counts as a match.
                    return QuorExtension::stringMatchWild(userhost, c.value(OperandKey).toString()) > 0;
                });
            case Message: {
                // Gives the answer combine would give for an empty list, but before the work of
                // stripping the message.
                if (m_messageConditions.isEmpty())
                    return m_all;
                // Stripped once for all conditions, so that a formatting code in the middle of a
                // word does not keep the word from being found.
                const QString plain = QuorExtension::stringWithoutControlCodes(message);
                return combine(m_messageConditions, m_all, [&](const QVariantMap& c) {
                    return textHolds(plain, c.value(OperandKey).toString(), c.value(OperatorKey).toInt());
                });
            }
            }
            return false;
        };
        // "All" starts true and is broken by one failure; "any" starts false and needs one
        // success. For a Join rule with only a from condition, the empty channel and mask lists
        // hold in "all" mode and fail in "any" mode, so the from condition decides in both.
        result = m_all;
        for (const Category category : {From, Channel, Mask, Message}) {
            if (!(categories & category))
                continue;
            const bool holds = test(category);
            if (m_all && !holds) {
                result = false;
                break;
            }
            // No break is needed: in "any" mode nothing sets the result back to false.
            if (!m_all && holds)
                result = true;
        }
    }
    m_conditionsSatisfied.store(result, std::memory_order_relaxed);
    return result;
}

// --- Archive form --------------------------------------------------------------------------------

namespace {

// Both archive functions use these keys, so changing a string makes values stored under the old
// one read as absent.
const QString ActionIDKey = QStringLiteral("ActionID");
const QString EventKey = QStringLiteral("Event");
const QString IsActiveKey = QStringLiteral("IsActive");
const QString DescriptionKey = QStringLiteral("Description");
const QString ProfileIDKey = QStringLiteral("ProfileID");
const QString FromKey = QStringLiteral("FromCriteria");
const QString ChannelKey = QStringLiteral("ChannelCriteria");
const QString MaskKey = QStringLiteral("MaskCriteria");
const QString MessageKey = QStringLiteral("MessageCriteria");
const QString OnOffNickKey = QStringLiteral("OnOffNick");
const QString AllKey = QStringLiteral("All");
const QString ResponseListKey = QStringLiteral("ResponseList");
const QString StopKey = QStringLiteral("StopEvaluatingActions");

// The dictionaries of a stored condition list, in the form the add operations build: the operator
// an int, a channel operand a list of names. Entries of another kind are dropped.
QVariantList conditionList(const QVariant& value)
{
    // A value that is not a list converts to an empty one, so a missing key yields no conditions.
    QVariantList out;
    for (const QVariant& entry : value.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap condition = entry.toMap();
        // Mask conditions have no operator and must stay without one, so the conversion applies
        // only where the key exists.
        if (condition.contains(QRAction::OperatorKey))
            condition.insert(QRAction::OperatorKey, condition.value(QRAction::OperatorKey).toInt());
        const QVariant operand = condition.value(QRAction::OperandKey);
        // A list of names may come back from storage as a general list; a single text operand is
        // left as it is.
        if (operand.typeId() == QMetaType::QVariantList)
            condition.insert(QRAction::OperandKey, operand.toStringList());
        out.append(condition);
    }
    return out;
}

// Lets fromArchiveMap tell a real profile number from an absent or textual value, which toLongLong
// could turn into 0 and so tie the rule to profile 0.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariantMap QRAction::toArchiveMap() const
{
    QVariantMap map{
        {ActionIDKey, m_actionID},
        {EventKey, m_event},
        {IsActiveKey, m_isActive},
        {DescriptionKey, m_description},
        {FromKey, m_fromConditions},
        {ChannelKey, m_channelConditions},
        {MaskKey, m_maskConditions},
        {MessageKey, m_messageConditions},
        {OnOffNickKey, m_onoffNick},
        {AllKey, m_all},
        {StopKey, m_stopEvaluating},
    };
    // The key is left out when the rule has no profile, so reading the map back leaves it without
    // one.
    if (m_profileID)
        map.insert(ProfileIDKey, *m_profileID);
    QVariantList responses;
    responses.reserve(m_responses.size());
    for (const QRActionResponse& response : m_responses)
        responses.append(response.toArchiveMap());
    map.insert(ResponseListKey, responses);
    return map;
}

std::shared_ptr<QRAction> QRAction::fromArchiveMap(const QVariantMap& map)
{
    // Created before its responses are read, because addResponse hands each of them the address of
    // this object.
    auto rule = std::make_shared<QRAction>();
    // The fallback serves only an absent key; a value that is present but cannot be converted
    // becomes 0.
    rule->m_actionID = map.value(ActionIDKey, rule->m_actionID).toInt();
    rule->m_event = map.value(EventKey, rule->m_event).toInt();
    rule->m_isActive = map.value(IsActiveKey, rule->m_isActive).toBool();
    rule->m_description = map.value(DescriptionKey).toString();
    const QVariant profile = map.value(ProfileIDKey);
    if (isNumber(profile))
        rule->m_profileID = profile.toLongLong();
    rule->m_fromConditions = conditionList(map.value(FromKey));
    rule->m_channelConditions = conditionList(map.value(ChannelKey));
    rule->m_maskConditions = conditionList(map.value(MaskKey));
    rule->m_messageConditions = conditionList(map.value(MessageKey));
    rule->m_onoffNick = map.value(OnOffNickKey).toString();
    rule->m_all = map.value(AllKey, rule->m_all).toBool();
    rule->m_stopEvaluating = map.value(StopKey, rule->m_stopEvaluating).toBool();
    for (const QVariant& entry : map.value(ResponseListKey).toList()) {
        // Entries that are not maps are skipped; the others keep their stored order.
        if (entry.typeId() == QMetaType::QVariantMap)
            rule->addResponse(QRActionResponse::fromArchiveMap(entry.toMap()));
    }
    return rule;
}
