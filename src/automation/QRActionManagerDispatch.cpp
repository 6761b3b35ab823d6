// The manager's dispatch of one event's matching rules (any connection thread).
#include "QRActionManager.h"

bool QRActionManager::performResponsesForActions(const ActionList& actions, IRCConnection* connection,
                                                 QRContext* channel, const QString& nick, const QString& source,
                                                 QRContext* context, const QString& text, QRMessage::Type display)
{
    const QRActionEvent event{connection, channel, nick, source, context, text, display};
    bool handled = false;
    for (const QVariant& entry : actions) {
        // Once a rule made the line handled, the later rules' responses (sounds too) do not run.
        if (handled)
            break;
        const QRActionPtr action = entry.value<QRActionPtr>();
        if (action && action->performResponse(handled, event))
            break;
    }
    return handled;
}

bool QRActionManager::mayConsume(const ActionList& actions) const
{
    for (const QVariant& entry : actions) {
        const QRActionPtr action = entry.value<QRActionPtr>();
        if (!action)
            continue;
        for (const QRActionResponse& response : action->responseList()) {
            if (response.responseType() == QRActionResponse::Highlight && response.highlightColor().isValid())
                return true;
            if (response.responseType() == QRActionResponse::IgnoreMessage && response.ignoreMessage())
                return true;
        }
    }
    return false;
}
