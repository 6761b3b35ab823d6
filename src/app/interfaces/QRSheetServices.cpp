/*
 * Asks the registry again on each call, holding no pointer itself.
 */
#include "QRSheetServices.h"

#include "QRServices.h"

QRSheetServices* QRSheetServices::shared()
{
    return QRServices::get<QRSheetServices>();
}
