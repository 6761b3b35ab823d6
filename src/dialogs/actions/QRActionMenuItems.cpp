/*
 * Builds the titles and codes that fill the action editor's pop-ups. Each call makes a fresh list
 * with titles translated at that moment, so nothing is cached or shared. Lists of QRActionMenuItem
 * carry their code with each title and can be reordered freely; the plain string lists have only
 * their position to identify an entry.
 */
#include "QRActionMenuItems.h"

#include "QRAction.h"
#include "QRActionResponse.h"
#include "QuorExtension.h"

#include <QCoreApplication>

namespace {

// Looks titles up under the context "QRActionsController"; a translation filed under another
// context is not found, and the English text is shown.
QString tr(const char* text)
{
    return QCoreApplication::translate("QRActionsController", text);
}

} // namespace

namespace QRActionMenuItems {

QList<QRActionMenuItem> events()
{
    return {
        {tr("Channel message"), QRAction::ChannelMessage},
        {tr("Private message"), QRAction::PrivateMessage},
        {tr("A user joins a channel"), QRAction::Join},
        {tr("A user leaves a channel"), QRAction::Part},
        {tr("I join a channel"), QRAction::OwnJoin},
        {tr("I leave a channel"), QRAction::OwnPart},
        {tr("A user is given operator status"), QRAction::OperatorGiven},
        {tr("A user loses operator status"), QRAction::OperatorTaken},
        {tr("A notify nick comes on line"), QRAction::NotifyOnLine},
        {tr("A notify nick goes off line"), QRAction::NotifyOffLine},
        {tr("Channel notice"), QRAction::ChannelNotice},
        {tr("Private notice"), QRAction::PrivateNotice},
        {tr("Server notice"), QRAction::ServerNotice},
    };
}

// QRActionConditionRow picks its operator control and placeholder by these kinds. A kind added
// only here would get the fixed word "is" and no placeholder.
QList<QRActionMenuItem> conditionKinds()
{
    return {
        {tr("Sender nick"), QRAction::FromCondition},
        {tr("Channel"), QRAction::ChannelCondition},
        {tr("Message text"), QRAction::MessageCondition},
        {tr("Sender user@host"), QRAction::MaskCondition},
        {tr("Notify nick"), QRAction::OnOffNickCondition},
    };
}

QList<QRActionMenuItem> responseKinds()
{
    return {
        {tr("Highlight the line"), QRActionResponse::Highlight},
        {tr("Send a channel message"), QRActionResponse::SendChannelMessage},
        {tr("Send a private message"), QRActionResponse::SendPrivateMessage},
        {tr("Send a notice"), QRActionResponse::SendNotice},
        {tr("Give op to the user"), QRActionResponse::GiveOp},
        {tr("Take op from the user"), QRActionResponse::DeOp},
        {tr("Give voice to the user"), QRActionResponse::GiveVoice},
        {tr("Kick the user"), QRActionResponse::Kick},
        {tr("Ban the user"), QRActionResponse::Ban},
        {tr("Hide the message"), QRActionResponse::IgnoreMessage},
        {tr("Play a sound"), QRActionResponse::PlaySound},
        {tr("Run script code"), QRActionResponse::ExecuteScript},
        {tr("Ask for attention"), QRActionResponse::BounceDockIcon},
        {tr("Show a notification"), QRActionResponse::Notify},
        {tr("Stop evaluating actions"), QRActionResponse::StopEvaluating},
        {tr("Speak text"), QRActionResponse::SpeakString},
        {tr("Run a user script"), QRActionResponse::RunUserScript},
    };
}

// "Is in" is not offered for texts; the condition row shows a stored one as "contains". The row
// also measures this list to set the operator width of all condition rows, so a longer title
// widens them all.
QList<QRActionMenuItem> textOperators()
{
    return {
        {tr("contains"), QRAction::Contains},
        {tr("does not contain"), QRAction::DoesNotContain},
        {tr("begins with"), QRAction::BeginsWith},
        {tr("ends with"), QRAction::EndsWith},
        {tr("matches the regular expression"), QRAction::MatchesRegex},
    };
}

// The second item reuses the DoesNotContain code. The condition row selects it for any stored code
// missing from this list, so a channel condition stored with Contains shows "is not one of".
QList<QRActionMenuItem> channelOperators()
{
    return {
        {tr("is one of"), QRAction::IsIn},
        {tr("is not one of"), QRAction::DoesNotContain},
    };
}

QList<QRActionMenuItem> highlightStyles()
{
    return {
        {tr("Plain"), QRActionResponse::PlainStyle},
        {tr("Bold"), QRActionResponse::BoldStyle},
        {tr("Underlined"), QRActionResponse::UnderlineStyle},
    };
}

QStringList banMasks()
{
    // The masks the engine makes of an address, shown for an example address so that each item
    // reads as what it bans.
    const QString example = QStringLiteral("nick!user@host.example.org");
    QStringList masks;
    // Both ends are included, giving seventeen entries. Leaving out a kind would shift all later
    // ones, and stored indexes would then select a different mask.
    for (int kind = 0; kind <= 16; ++kind)
        masks.append(QuorExtension::addressUsingMask(example, kind));
    return masks;
}

// Stored as 0, 1 and 2 by position, so a new entry belongs at the end.
QStringList attentionTypes()
{
    return {tr("Once"), tr("Until Quor is in front"), tr("Until noticed")};
}

QString allTitle()
{
    return tr("all");
}

QString anyTitle()
{
    return tr("any");
}

// A separate source text from the lower-case "all" of allTitle(), so the two can be translated
// differently.
QString allConnectionsTitle()
{
    return tr("All");
}

QString defaultVoiceTitle()
{
    return tr("Default");
}

} // namespace QRActionMenuItems
