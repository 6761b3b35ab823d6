/*
 * Holds the registered DCC services in one atomic pointer; the release store makes the object's
 * earlier setup visible to acquiring readers.
 */
#include "IRCDCCServices.h"

#include <atomic>

namespace {
std::atomic<IRCDCCServices*> s_dccServices{nullptr};
} // namespace

namespace IRCEngineServices {

void setDCCServices(IRCDCCServices* services) { s_dccServices.store(services, std::memory_order_release); }
IRCDCCServices* dccServices() { return s_dccServices.load(std::memory_order_acquire); }

} // namespace IRCEngineServices
