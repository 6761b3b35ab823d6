/*
 * Makes a top-level window that deletes itself on closing and ties its title and identifier to the
 * context of its controller. The controller is looked up among the direct children at each call,
 * so both calls also work while there is none.
 */
#include "QRScriptWindow.h"

#include "QRContext.h"
#include "QRScriptWindowController.h"
#include "QRCloseShortcut.h"

QRScriptWindow::QRScriptWindow(Qt::WindowFlags flags)
    : QWidget(nullptr, flags | Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QuorScriptWindow"));
    QRCloseShortcut::install(this);
}

QRScriptWindowController* QRScriptWindow::controller() const
{
    return findChild<QRScriptWindowController*>(QString(), Qt::FindDirectChildrenOnly);
}

void QRScriptWindow::setTitle(const QString& title)
{
    // Null and empty differ here: an empty but non-null title passes and is given to the context
    // as its name too.
    if (title.isNull())
        return;
    setWindowTitle(title);
    if (QRScriptWindowController* owner = controller(); owner && owner->currentContext())
        owner->currentContext()->setContextName(title);
}

int QRScriptWindow::uniqueID() const
{
    const QRScriptWindowController* owner = controller();
    return owner && owner->currentContext() ? owner->currentContext()->contextID() : 0;
}
