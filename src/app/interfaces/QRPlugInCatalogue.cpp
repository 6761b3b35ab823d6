/*
 * Keeps the one catalogue pointer in a file-local global, null until setShared() stores one.
 */
#include "QRPlugInCatalogue.h"

namespace {
QRPlugInCatalogue* g_catalogue = nullptr;
}

QRPlugInCatalogue* QRPlugInCatalogue::shared()
{
    return g_catalogue;
}

void QRPlugInCatalogue::setShared(QRPlugInCatalogue* catalogue)
{
    g_catalogue = catalogue;
}
