/*
 * The rows are created once in the constructor and stay; setRow() only rewrites their texts, and
 * each resize gives them equal heights through their size hints. As the scroll bars are off, the
 * minimum height is what keeps the last row reachable.
 */
#include "QRFavoritesTable.h"

#include "QRFavoritesCell.h"

#include <QResizeEvent>

QRFavoritesTable::QRFavoritesTable(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new QRFavoritesCell(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(0);
    setUniformItemSizes(true);
    for (int row = 0; row < NumberOfRows; ++row)
        addItem(new QListWidgetItem);
    // At least one title and count line per row.
    const QFontMetrics titles(QRFavoritesCell::titleFont(font()));
    const QFontMetrics subtitles(QRFavoritesCell::subtitleFont(font()));
    // The 6 matches what QRFavoritesCell::sizeHint() adds. Font heights of 16 and 13 give 5 * 35 =
    // 175 pixels plus the frame.
    setMinimumHeight(NumberOfRows * (titles.height() + subtitles.height() + 6) + 2 * frameWidth());
}

void QRFavoritesTable::setRow(int row, const QString& title, const QString& subtitle)
{
    QListWidgetItem* entry = item(row);
    if (!entry)
        return;
    entry->setText(title);
    entry->setData(QRFavoritesCell::SubtitleRole, subtitle);
    entry->setToolTip(subtitle);
}

QString QRFavoritesTable::subtitle(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(QRFavoritesCell::SubtitleRole).toString() : QString();
}

void QRFavoritesTable::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    fitRows();
}

void QRFavoritesTable::fitRows()
{
    // The division drops the remainder: 203 pixels give rows of 40 and leave 3 free at the bottom.
    const int height = qMax(1, viewport()->height() / NumberOfRows);
    for (int row = 0; row < count(); ++row)
        item(row)->setSizeHint(QSize(viewport()->width(), height));
}
