/*
 * Binds the platform's standard Close keys to a window's own close().
 */
#include "QRCloseShortcut.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

QAction* QRCloseShortcut::install(QWidget* window)
{
    auto* close = new QAction(window);
    close->setObjectName(QStringLiteral("closeWindow"));
    close->setShortcuts(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    // The shortcut works only once the action is added to a widget.
    window->addAction(close);
    return close;
}
