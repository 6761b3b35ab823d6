/*
 * Keeps the buttons in m_buttons, whose order is the layout order, with a hash beside it for
 * lookup and m_selectedButton for the one that is on. Adding places just the new button and grows
 * the panel if needed; removing flows all buttons again and fits the panel to them. Both resize
 * the panel, not this widget, and a resize that reaches this widget comes back through
 * resizeEvent(), which only places buttons.
 */
#include "QRChannelsMatrix.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRChannelsBarCell.h"
#include "QRContext.h"

#include <QGuiApplication>
#include <QScreen>

QRChannelsMatrix::QRChannelsMatrix(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QuorChannelsMatrix"));
}

void QRChannelsMatrix::addChannel(QRContext* context)
{
    if (!context || buttonForChannel(context))
        return;
    auto* button = new QRChannelsBarCell(context, this);
    // After the last button; a button the present width cannot hold widens the panel, or starts
    // a row below (a taller panel) when a wider panel would pass the right edge of the screen.
    QPoint at(0, 0);
    if (!m_buttons.isEmpty()) {
        const QRect last = m_buttons.last()->geometry();
        at = QPoint(last.x() + last.width(), last.y());
        // With the last button ending at 240, a new one 80 wide and a matrix of 300, the overflow
        // is 20 and the panel grows by that much.
        const int overflow = at.x() + button->width() - width();
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen the limit is INT_MAX, so the row is widened and never broken.
        const int screenRight = screen ? screen->availableGeometry().x() + screen->availableGeometry().width() : INT_MAX;
        if (overflow > 0 && mapToGlobal(QPoint(at.x() + button->width(), 0)).x() > screenRight) {
            at = QPoint(0, last.y() + last.height());
            if (at.y() + button->height() > height())
                resizePanelBy(0, at.y() + button->height() - height());
        } else if (overflow > 0) {
            resizePanelBy(overflow, 0);
        }
    }
    // The new button is not in m_buttons yet, so a layout set off by the resize above has not
    // placed it.
    button->move(at);
    const auto* channel = qobject_cast<IRCChannel*>(context);
    const IRCConnection* connection = channel ? channel->connection() : nullptr;
    // The two-argument arg() replaces both places in one pass, so a "%2" inside a name stays text.
    // A context that is no channel gets an empty host.
    button->setToolTip(QStringLiteral("%1: %2").arg(context->contextName(),
                                                   connection ? connection->realIRCHostName() : QString()));
    connect(button, &QAbstractButton::clicked, this, [this, button] { buttonClicked(button); });
    m_buttons.append(button);
    m_buttonsByContext.insert(context, button);
    button->show();
}

void QRChannelsMatrix::removeChannel(const QObject* object)
{
    // A null object must match nothing, or it would find a button whose context is null.
    const auto found = std::find_if(m_buttons.cbegin(), m_buttons.cend(), [object](const QRChannelsBarCell* button) {
        return object && static_cast<const QObject*>(button->context()) == object;
    });
    if (found == m_buttons.cend())
        return;
    QRChannelsBarCell* button = *found;
    m_buttons.removeOne(button);
    m_buttonsByContext.remove(object);
    button->clearContext();
    // m_selectedButton is a QPointer, so deleting the selected button leaves no selection.
    delete button;
    recalcLayout();
}

void QRChannelsMatrix::removeChannelsWhere(const std::function<bool(QRContext*)>& drop)
{
    bool removed = false;
    for (auto it = m_buttons.begin(); it != m_buttons.end();) {
        QRChannelsBarCell* button = *it;
        // A null context is never handed to drop; its button goes in any case.
        if (button->context() && !drop(button->context())) {
            ++it;
            continue;
        }
        it = m_buttons.erase(it);
        button->clearContext();
        delete button;
        removed = true;
    }
    if (removed) {
        // A context that is gone can no longer name its key, so the hash is built anew from the
        // buttons left.
        reindexButtons();
        recalcLayout();
    }
}

void QRChannelsMatrix::selectChannel(QRContext* context)
{
    if (m_selectedButton)
        m_selectedButton->setChecked(false);
    // Null, or a context without a button, leaves every button off.
    m_selectedButton = buttonForChannel(context);
    if (m_selectedButton)
        m_selectedButton->setChecked(true);
}

QRContext* QRChannelsMatrix::selectedChannel() const
{
    return m_selectedButton ? m_selectedButton->context() : nullptr;
}

QRChannelsBarCell* QRChannelsMatrix::buttonForChannel(QRContext* context) const
{
    if (!context)
        return nullptr;
    QRChannelsBarCell* button = m_buttonsByContext.value(context, nullptr);
    // A new context can get the address of a dead one whose key is still here; the comparison
    // rejects that stale button.
    return button && button->context() == context ? button : nullptr;
}

void QRChannelsMatrix::reindexButtons()
{
    m_buttonsByContext.clear();
    for (QRChannelsBarCell* button : std::as_const(m_buttons)) {
        if (button->context())
            m_buttonsByContext.insert(button->context(), button);
    }
}

// A click on the button that is on leaves it on and does nothing more.
void QRChannelsMatrix::buttonClicked(QRChannelsBarCell* button)
{
    if (button == m_selectedButton) {
        // Clicking a checked button has already switched it off when clicked() arrives, so it is
        // switched on again.
        button->setChecked(true);
        return;
    }
    if (m_selectedButton)
        m_selectedButton->setChecked(false);
    // Set before the signal, so a slot that selects the same context finds the state already
    // right.
    m_selectedButton = button;
    button->setChecked(true);
    if (button->context())
        Q_EMIT activated(button->context());
}

// --- Layout ---------------------------------------------------------------------------------------

QList<QRect> QRChannelsMatrix::layoutIn(int width) const
{
    QList<QRect> places;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const QRChannelsBarCell* button : m_buttons) {
        const QSize size = button->size();
        // In a width of 200, three buttons of 80 go to x 0, 80 and, as 160 + 80 passes 200, to 0
        // in the next row. The test x > 0 keeps a button wider than the whole width from leaving
        // an empty row above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        places.append(QRect(QPoint(x, y), size));
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
    return places;
}

QRect QRChannelsMatrix::boundingRect() const
{
    QRect needed;
    for (const QRect& place : layoutIn(width()))
        needed = needed.united(place);
    // right() and bottom() are the last points inside, hence the + 1: a single button 80 wide has
    // right() 79.
    return QRect(QPoint(0, 0), needed.isValid() ? QSize(needed.right() + 1, needed.bottom() + 1) : QSize(0, 0));
}

void QRChannelsMatrix::layoutButtons()
{
    const QList<QRect> places = layoutIn(width());
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(places[i]);
}

void QRChannelsMatrix::recalcLayout()
{
    layoutButtons();
    const QRect needed = boundingRect();
    // With no buttons left the panel keeps its size.
    if (needed.isEmpty())
        return;
    // A need of 240 by 40 in a matrix of 300 by 60 makes the panel 60 narrower and 20 lower.
    resizePanelBy(needed.width() - width(), needed.height() - height());
}

void QRChannelsMatrix::resizePanelBy(int dx, int dy)
{
    QWidget* panel = window();
    // As a top-level widget itself, the matrix has no panel to resize.
    if (panel == this || (dx == 0 && dy == 0))
        return;
    // Growing keeps the top left corner, so a taller panel grows downward.
    const QSize size(std::clamp(panel->width() + dx, panel->minimumWidth(), panel->maximumWidth()),
                     std::clamp(panel->height() + dy, panel->minimumHeight(), panel->maximumHeight()));
    panel->resize(size);
}

// The panel was resized: the buttons flow again in the new width, the panel stays as it is.
void QRChannelsMatrix::resizeEvent(QResizeEvent*)
{
    // Resizing the panel from here would answer one resize with another.
    layoutButtons();
}
