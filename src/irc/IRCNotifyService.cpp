/*
 * Keeps one process-wide pointer to the notify service, stored with release and read with acquire,
 * null until set.
 */
#include "IRCNotifyService.h"

#include <atomic>

namespace {
std::atomic<IRCNotifyService*> s_notify{nullptr};
} // namespace

namespace IRCEngineServices {

void setNotifyService(IRCNotifyService* service) { s_notify.store(service, std::memory_order_release); }
IRCNotifyService* notifyService() { return s_notify.load(std::memory_order_acquire); }

} // namespace IRCEngineServices
