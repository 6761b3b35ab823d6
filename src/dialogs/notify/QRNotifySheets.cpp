#include "QRNotifySheets.h"

#include "QRNotifyController.h"

#include <QApplication>

void QRNotifySheets::openNotifySheet(QRNotifyList* list, const std::shared_ptr<QRNotify>& entry)
{
    QWidget* parent = m_parent ? m_parent() : nullptr;
    if (!parent)
        parent = QApplication::activeWindow();
    QRNotifyController::open(parent, list, entry);
}
