// The registration of the services the built-in commands use.
#include "QRCommandServices.h"
#include <atomic>

namespace {
std::atomic<QRCommandServices*> s_services{nullptr};
}

QRCommandServices* QRCommandServices::shared()
{
    return s_services.load(std::memory_order_acquire);
}

void QRCommandServices::setShared(QRCommandServices* services)
{
    s_services.store(services, std::memory_order_release);
}
