/*
 * Publishes one unowned preferences pointer across threads.
 */
#include "QRContextPreferences.h"

#include <atomic>

namespace {
std::atomic<QRContextPreferences*> g_shared{nullptr};
}

QRContextPreferences* QRContextPreferences::shared()
{
    return g_shared.load(std::memory_order_acquire);
}

void QRContextPreferences::setShared(QRContextPreferences* preferences)
{
    // Pairs with shared()'s acquire load, so readers see writes made before registration.
    g_shared.store(preferences, std::memory_order_release);
}
