#include "QRPreferencesWindowOpener.h"

namespace {
QRPreferencesWindowOpener* g_opener = nullptr;
}

QRPreferencesWindowOpener* QRPreferencesWindowOpener::shared()
{
    return g_opener;
}

void QRPreferencesWindowOpener::setShared(QRPreferencesWindowOpener* opener)
{
    g_opener = opener;
}
