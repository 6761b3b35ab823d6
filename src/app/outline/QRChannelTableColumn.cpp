/*
 * Keeps one indicator per context identifier and turns each of its frames into needsDisplay for
 * that identifier. A cell stays in the table, running or stopped, until it is removed or replaced
 * or the column is destroyed.
 */
#include "QRChannelTableColumn.h"

#include "QRSpinningCell.h"

QRChannelTableColumn::QRChannelTableColumn(const QString& identifier, QObject* parent)
    : QObject(parent), m_identifier(identifier)
{
}

QRChannelTableColumn::~QRChannelTableColumn()
{
    qDeleteAll(m_dataCells);
}

void QRChannelTableColumn::setSpinningCellForItem(const QString& contextID)
{
    // Without this, insert would overwrite the old pointer and leak its cell.
    removeSpinningCellForItem(contextID);
    auto* cell = new QRSpinningCell(QSize(SpinningCellSize, SpinningCellSize));
    connect(cell, &QRSpinningCell::frameAdvanced, this, [this, contextID] { Q_EMIT needsDisplay(contextID); });
    m_dataCells.insert(contextID, cell);
    cell->startAnimation();
}

void QRChannelTableColumn::removeSpinningCellForItem(const QString& contextID)
{
    // Taken out of the table before needsDisplay goes out, so that a redraw finds no deleted cell.
    QRSpinningCell* cell = m_dataCells.take(contextID);
    if (!cell)
        return;
    cell->stopAnimation();
    delete cell;
    Q_EMIT needsDisplay(contextID);
}

void QRChannelTableColumn::startSpinningForItem(const QString& contextID)
{
    if (QRSpinningCell* cell = m_dataCells.value(contextID))
        cell->startAnimation();
}

void QRChannelTableColumn::stopSpinningForItem(const QString& contextID)
{
    if (QRSpinningCell* cell = m_dataCells.value(contextID))
        cell->stopAnimation();
}

QRSpinningCell* QRChannelTableColumn::spinningCellForItem(const QString& contextID) const
{
    return m_dataCells.value(contextID);
}
