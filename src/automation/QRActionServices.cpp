/*
 * Keeps one atomic, unowned pointer; the release store pairs with the acquire load, so readers see
 * a fully built object.
 */
#include "QRActionServices.h"

#include <atomic>

namespace {
std::atomic<QRActionServices*> registered{nullptr};
} // namespace

namespace QRActionServicesRegistry {

void set(QRActionServices* services)
{
    registered.store(services, std::memory_order_release);
}

QRActionServices* get()
{
    return registered.load(std::memory_order_acquire);
}

} // namespace QRActionServicesRegistry
