#include "IRCEngineServices.h"

namespace {
std::atomic<IRCScriptEvents*> s_events{nullptr};
std::atomic<IRCActions*> s_actions{nullptr};
std::atomic<IRCChannelWaits*> s_waits{nullptr};
} // namespace

namespace IRCEngineServices {

void setScriptEvents(IRCScriptEvents* events) { s_events.store(events, std::memory_order_release); }
void setActions(IRCActions* actions) { s_actions.store(actions, std::memory_order_release); }
void setChannelWaits(IRCChannelWaits* waits) { s_waits.store(waits, std::memory_order_release); }
IRCScriptEvents* scriptEvents() { return s_events.load(std::memory_order_acquire); }
IRCActions* actions() { return s_actions.load(std::memory_order_acquire); }
IRCChannelWaits* channelWaits() { return s_waits.load(std::memory_order_acquire); }

bool fireEvent(const QString& type, QRContext* context, const QStringList& params)
{
    IRCScriptEvents* events = scriptEvents();
    if (!events || !events->checkIfTriggeringEventForType(type))
        return false;
    return events->doEventForType(type, context, params);
}

} // namespace IRCEngineServices
