#include "QRSheetServices.h"

namespace {
QRSheetServices* g_sheets = nullptr;
}

QRSheetServices* QRSheetServices::shared()
{
    return g_sheets;
}

void QRSheetServices::setShared(QRSheetServices* services)
{
    g_sheets = services;
}
