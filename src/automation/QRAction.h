#pragma once
// One action rule: when an IRC event of a given kind happens and the rule's conditions on the
// sender, channel, user@host and message text hold, its responses run in order. A rule in the
// manager's list is never changed: the editor builds a new rule and replaces the old one, so
// connection threads may read a listed rule without a lock.
//
// Condition lists hold {"QRActionOperand": operand, "QRActionOperator": operator code}; a channel
// condition's operand is a list of channel names, a mask condition has no operator.
#include "IRCEngineServices.h"
#include "QRActionResponse.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

class IRCConnection;
class QRContext;

class QRAction {
public:
    // The events a rule listens to: the engine's codes (QRAction::ChannelMessage ...).
    using Event = IRCActions::Event;
    using enum IRCActions::Event;
    static constexpr int FirstEvent = ChannelMessage;
    static constexpr int LastEvent = ServerNotice;

    // Kinds of condition (the editor's row kinds).
    enum ConditionKind : int { FromCondition = 1000, ChannelCondition = 1001, MessageCondition = 1002,
                               MaskCondition = 1003, OnOffNickCondition = 1004 };

    // Operators of from, channel and message conditions.
    enum Operator : int {
        Contains = 5100,       // ignoring case
        DoesNotContain = 5101, // ignoring case; channel: one listed name does not occur in the channel name
        BeginsWith = 5102,     // case-sensitive
        EndsWith = 5103,       // case-sensitive
        IsIn = 5104,           // as Contains; channel: one listed name occurs in the channel name
        MatchesRegex = 5105,   // extended regular expression, ignoring case
    };

    static inline const QString OperandKey = QStringLiteral("QRActionOperand");
    static inline const QString OperatorKey = QStringLiteral("QRActionOperator");

    // A new active rule for event, limited to profileID when given: empty lists, "any" mode, no
    // stop flag, the identifier from the clock (seconds since 1970).
    QRAction(int event, std::optional<qlonglong> profileID);
    // An empty rule (event 0), as a decoder starts it.
    QRAction();
    QRAction(const QRAction&) = delete;
    QRAction& operator=(const QRAction&) = delete;

    int actionID() const { return m_actionID; }
    void setActionID(int id) { m_actionID = id; }
    int actionEvent() const { return m_event; }
    void setActionEvent(int event) { m_event = event; }
    bool isActive() const { return m_isActive; }
    void setIsActive(bool active) { m_isActive = active; }
    QString actionDescription() const { return m_description; }
    void setActionDescription(const QString& text) { m_description = text; }
    std::optional<qlonglong> profileID() const { return m_profileID; }
    void setProfileID(std::optional<qlonglong> id) { m_profileID = id; }

    const QVariantList& fromConditions() const { return m_fromConditions; }
    const QVariantList& channelConditions() const { return m_channelConditions; }
    const QVariantList& maskConditions() const { return m_maskConditions; }
    const QVariantList& messageConditions() const { return m_messageConditions; }
    QString onoffNickCondition() const { return m_onoffNick; }
    void setOnOffNickCondition(const QString& nick) { m_onoffNick = nick; }

    // Each ignores an empty operand. The channel text is split at blanks and commas, empty
    // pieces skipped, and stored as the list of names.
    void addConditionFrom(const QString& operand, int op);
    void addConditionChannel(const QString& names, int op);
    void addConditionMask(const QString& mask);
    void addConditionMessage(const QString& operand, int op);
    // Whole lists, as a decoder sets them.
    void setFromConditions(const QVariantList& list) { m_fromConditions = list; }
    void setChannelConditions(const QVariantList& list) { m_channelConditions = list; }
    void setMaskConditions(const QVariantList& list) { m_maskConditions = list; }
    void setMessageConditions(const QVariantList& list) { m_messageConditions = list; }

    bool allConditionsMustBeSatisfied() const { return m_all; }
    void setAllConditionsMustBeSatisfied(bool all) { m_all = all; }
    bool stopEvaluatingActions() const { return m_stopEvaluating; }
    void setStopEvaluatingActions(bool stop) { m_stopEvaluating = stop; }

    // Appends a response and points it back at this rule.
    void addResponse(QRActionResponse response);
    const QList<QRActionResponse>& responseList() const { return m_responses; }

    // The result of the last evaluation (not stored). Evaluations on two connections may write it
    // at once; the responses of an event never read it, they run for the rules the evaluation
    // returned.
    bool conditionsAreSatisfied() const { return m_conditionsSatisfied.load(std::memory_order_relaxed); }

    // The rule test for one event's values (null text: the event has none). profileID is the
    // reporting connection's profile.
    bool evaluate(qlonglong connectionProfileID, const QString& from, const QString& channel,
                  const QString& userhost, const QString& message) const;

    // --- Archive form (keys of "Actions.plist") ---------------------------------------------------
    // The rule's keyed fields as the archive stores them ("ActionID", "Event", ... "ResponseList"
    // as a list of response maps, each from QRActionResponse::toArchiveMap).
    QVariantMap toArchiveMap() const;
    // A rule from its keyed fields; missing keys keep the empty rule's values.
    static std::shared_ptr<QRAction> fromArchiveMap(const QVariantMap& map);

    // --- Responses (run on the reporting connection's thread) -------------------------------------
    // Runs the responses in order for one event. handled ends as the result of the rule's last
    // highlight or ignore response; the result is true when a stop response ran.
    bool performResponse(bool& handled, const QRActionEvent& event) const;

private:
    int m_actionID = 0;
    int m_event = 0;
    bool m_isActive = true;
    QString m_description;
    std::optional<qlonglong> m_profileID;
    QVariantList m_fromConditions;
    QVariantList m_channelConditions;
    QVariantList m_maskConditions;
    QVariantList m_messageConditions;
    QString m_onoffNick;
    mutable std::atomic<bool> m_conditionsSatisfied{false};
    bool m_all = false;
    QList<QRActionResponse> m_responses;
    bool m_stopEvaluating = false;
};

using QRActionPtr = std::shared_ptr<QRAction>;
Q_DECLARE_METATYPE(QRActionPtr)
