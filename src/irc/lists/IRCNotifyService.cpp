/*
 * Keeps one process-wide service pointer, which setNotifyService publishes and notifyService
 * reads, falling back to the shared notify list while the pointer is null.
 */
#include "IRCNotifyService.h"

#include "QRNotifyList.h"

#include <atomic>

namespace {
std::atomic<IRCNotifyService*> s_notify{nullptr};
} // namespace

namespace IRCEngineServices {

void setNotifyService(IRCNotifyService* service) { s_notify.store(service, std::memory_order_release); }
IRCNotifyService* notifyService()
{
    IRCNotifyService* registered = s_notify.load(std::memory_order_acquire);
    return registered ? registered : QRNotifyList::sharedNotifyList();
}

} // namespace IRCEngineServices
