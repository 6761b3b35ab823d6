/*
 * Tracks whether the mouse is over a push button and lets an optional cell take over its size and
 * painting. Enter, leave and show events all pass through setInside, so the repaint and the signal
 * happen only when the state really changes.
 */
#include "QRRolloverButton.h"

#include "QRNickButtonCell.h"

#include <QCursor>
#include <QEnterEvent>
#include <QPainter>

QRRolloverButton::QRRolloverButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setAttribute(Qt::WA_Hover);
}

// Defined here because the unique_ptr needs the complete cell type to delete it, and the header
// only declares that type.
QRRolloverButton::~QRRolloverButton() = default;

void QRRolloverButton::setCell(std::unique_ptr<QRNickButtonCell> cell)
{
    m_cell = std::move(cell);
    if (m_cell)
        m_cell->setFont(font());
    updateGeometry();
    update();
}

QSize QRRolloverButton::sizeHint() const
{
    // The cell's width is kept, while its height is raised to at least 22.
    return m_cell ? m_cell->cellSize(text()).expandedTo(QSize(0, 22)) : QPushButton::sizeHint();
}

void QRRolloverButton::setInside(bool inside)
{
    if (inside == m_inside)
        return;
    m_inside = inside;
    update();
    Q_EMIT mouseChangedToInsideButton(inside);
}

void QRRolloverButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    setInside(true);
}

void QRRolloverButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setInside(false);
}

void QRRolloverButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    // The pointer may already rest where the button appears, so its position is checked directly.
    setInside(rect().contains(mapFromGlobal(QCursor::pos())));
}

void QRRolloverButton::paintEvent(QPaintEvent* event)
{
    if (!m_cell) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    m_cell->drawWithFrame(&painter, rect(), text(), m_inside, palette().color(QPalette::Window), isEnabled());
}
