// The manager's dispatch of one event's matching rules (any connection thread).
#include "QRActionManager.h"

bool QRActionManager::performResponsesForActions(const ActionList& actions, IRCConnection* connection,
                                                 QRContext* channel, const QString& nick, const QString& source,
                                                 QRContext* context, const QString& text, int display)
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
