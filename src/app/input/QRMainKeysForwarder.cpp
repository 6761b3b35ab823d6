/*
 * Filters the key presses of a view that only shows text and re-sends its printable characters to
 * the input line. install makes the forwarder a child of the view, so the two are destroyed
 * together.
 */
#include "QRMainKeysForwarder.h"

#include "QuorTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

QRMainKeysForwarder::QRMainKeysForwarder(QWidget* view, QuorTextView* line)
    : QObject(view), m_line(line)
{
}

void QRMainKeysForwarder::install(QWidget* view, QuorTextView* line)
{
    auto* forwarder = new QRMainKeysForwarder(view, line);
    view->installEventFilter(forwarder);
    // A line that goes first leaves the view its keys.
    connect(line, &QObject::destroyed, forwarder, [view, forwarder] {
        // m_line dangles from here on, and deleteLater keeps the forwarder alive until the event
        // loop runs, so the filter must come off at once.
        view->removeEventFilter(forwarder);
        forwarder->deleteLater();
    });
}

bool QRMainKeysForwarder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (command || key->text().isEmpty() || !key->text().at(0).isPrint())
        return false;
    m_line->setFocus(Qt::OtherFocusReason);
    // Focus has already moved, so later presses reach the line directly; this one goes as a
    // synchronous copy, and returning true keeps the view from handling it too.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
    QApplication::sendEvent(m_line, &copy);
    return true;
}
