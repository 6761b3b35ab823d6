/*
 * Keeps one process-wide delegate pointer in an atomic and copies it into each QRObject at
 * construction, so a later clear or registration does not reach objects already made.
 */
#include "QRObject.h"

#include "SysLog.h"

#include <atomic>

namespace {
std::atomic<QRAppServices*> g_sharedDelegate{nullptr};

QRAppServices* requireDelegate()
{
    QRAppServices* delegate = g_sharedDelegate.load(std::memory_order_acquire);
    Q_ASSERT_X(delegate, "QRObject", "no application delegate registered");
    if (!delegate)
        SysLog::log(QStringLiteral("QRObject: no application delegate registered"));
    return delegate;
}
}

QRObject::QRObject(QObject* parent)
    : QObject(parent)
    , m_quor(requireDelegate())
{
}

void QRObject::setSharedQuorInstance(QRAppServices* delegate)
{
    if (!delegate) {
        g_sharedDelegate.store(nullptr, std::memory_order_release);
        return;
    }
    // Only a null slot is filled, in one atomic step, so of two threads registering different
    // delegates one wins. Registering the same pointer again passes silently.
    QRAppServices* expected = nullptr;
    if (!g_sharedDelegate.compare_exchange_strong(expected, delegate, std::memory_order_acq_rel)
        && expected != delegate) {
        Q_ASSERT_X(false, "QRObject::setSharedQuorInstance", "the application delegate is already set");
        SysLog::log(QStringLiteral("QRObject: the application delegate is already set; keeping the first"));
    }
}

QRAppServices* QRObject::sharedQuorInstance()
{
    return requireDelegate();
}
