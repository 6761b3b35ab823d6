// A rule's responses for one event, run in order on the reporting connection's thread.
#include "QRAction.h"

#include "QRContext.h"
#include "QRDataContainer.h"

namespace {

// The rule's variables for one event: each only when the event has it.
QRDataContainerPtr variablesForEvent(const QRActionEvent& event)
{
    auto variables = std::make_shared<QRDataContainer>();
    if (!event.nick.isEmpty())
        variables->addVariable(QStringLiteral("nick"), event.nick);
    const qsizetype bang = event.address.indexOf(u'!');
    if (bang >= 0 && bang + 1 < event.address.size())
        variables->addVariable(QStringLiteral("userhost"), event.address.mid(bang + 1));
    if (event.channel)
        variables->addVariable(QStringLiteral("channel"), event.channel->contextName());
    if (!event.message.isNull())
        variables->addVariable(QStringLiteral("message"), event.message);
    return variables;
}

} // namespace

// The responses run for this rule because the evaluation of this event returned it: the rule's
// last-evaluation flag is not consulted, since another connection evaluating the same rule at the
// same moment may have overwritten it.
bool QRAction::performResponse(bool& handled, const QRActionEvent& event) const
{
    const QRDataContainerPtr variables = variablesForEvent(event);
    bool stop = false;
    for (const QRActionResponse& response : m_responses) {
        switch (response.responseType()) {
        case QRActionResponse::Highlight: handled = response.performHighlight(event); break;
        case QRActionResponse::SendChannelMessage: response.performSendChannelMessage(event, *variables); break;
        case QRActionResponse::SendPrivateMessage: response.performSendPrivateMessage(event, *variables); break;
        case QRActionResponse::SendNotice: response.performSendNotice(event, *variables); break;
        case QRActionResponse::GiveOp: response.performGiveOp(event); break;
        case QRActionResponse::DeOp: response.performDeOp(event); break;
        case QRActionResponse::GiveVoice: response.performGiveVoice(event); break;
        case QRActionResponse::Kick: response.performKick(event); break;
        case QRActionResponse::Ban: response.performBan(event); break;
        case QRActionResponse::IgnoreMessage: handled = response.ignoreMessage(); break;
        case QRActionResponse::PlaySound: response.performPlaySound(); break;
        case QRActionResponse::ExecuteScript: response.performExecuteScript(event, *variables); break;
        case QRActionResponse::BounceDockIcon: response.performBounceDockIcon(); break;
        case QRActionResponse::Notify: response.performNotify(event); break;
        case QRActionResponse::StopEvaluating: stop = true; break;
        case QRActionResponse::SpeakString: response.performSpeakString(); break;
        case QRActionResponse::RunUserScript: response.performUserScript(); break;
        default: break;
        }
    }
    return stop;
}
