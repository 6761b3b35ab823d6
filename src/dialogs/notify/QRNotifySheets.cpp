/*
 * Registers an opener that shows the notify entry sheet over the window its provider names;
 * without a provider, or when it names none, the active window becomes the parent, and that may be
 * null too.
 */
#include "QRNotifySheets.h"

#include "QRNotifyController.h"
#include "QRNotifyList.h"
#include "QRRegistration.h"
#include "QRServices.h"

#include <QApplication>

namespace {

// The notify list opens its entry sheet over the main window.
const QRRegistration registration([](const QRRegistration::Context& context) -> QRRegistration::Undo {
    return QRServices::provide<QRNotifySheetOpener>(std::make_shared<QRNotifySheets>(context.mainWindow));
});

} // namespace

void QRNotifySheets::openNotifySheet(QRNotifyList* list, const std::shared_ptr<QRNotify>& entry)
{
    QWidget* parent = m_parent ? m_parent() : nullptr;
    if (!parent)
        parent = QApplication::activeWindow();
    QRNotifyController::open(parent, list, entry);
}
