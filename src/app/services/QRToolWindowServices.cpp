/*
 * Keeps one static pointer to the registered tool window implementation, null until setShared is
 * called.
 */
#include "QRToolWindowServices.h"

namespace {
QRToolWindowServices* s_shared = nullptr;
} // namespace

QRToolWindowServices* QRToolWindowServices::shared()
{
    return s_shared;
}

void QRToolWindowServices::setShared(QRToolWindowServices* services)
{
    s_shared = services;
}
