/*
 * Asks QRServices for the opener on each call and keeps no copy here.
 */
#include "QRPreferencesWindowOpener.h"

#include "QRServices.h"

QRPreferencesWindowOpener* QRPreferencesWindowOpener::shared()
{
    return QRServices::get<QRPreferencesWindowOpener>();
}
