/*
 * Hands each request for a connection sheet to that sheet's own static opener, with the profile ID
 * when a profile is to be changed.
 */
#include "QRConnectionSheets.h"
#include "QuorManualConnSheet.h"
#include "QuorNewConnectionSheet.h"

void QRConnectionSheets::manualConnection(QWidget* parent)
{
    QuorManualConnSheet::open(parent);
}

void QRConnectionSheets::addConnection(QWidget* parent)
{
    QuorNewConnectionSheet::openToAdd(parent);
}

void QRConnectionSheets::modifyConnection(QWidget* parent, qlonglong profileID)
{
    QuorNewConnectionSheet::openToModify(parent, profileID);
}
