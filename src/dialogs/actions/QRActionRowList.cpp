/*
 * Keeps the rows in a vertical layout inside a scroll area, with that layout as the only record of
 * their order: rows() walks it afresh on each call, and the counts are taken from its result.
 * Inserting and removing change the layout, renew the bands and buttons, fix the height and only
 * then emit rowsChanged, so that listeners see the finished list.
 */
#include "QRActionRowList.h"

#include "QRActionRow.h"

#include <QToolButton>
#include <QVBoxLayout>

QRActionRowList::QRActionRowList(QWidget* parent) : QScrollArea(parent)
{
    m_document = new QWidget(this);
    m_document->setObjectName(QStringLiteral("documentView"));
    m_layout = new QVBoxLayout(m_document);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    // The layout is already in place, as QScrollArea requires of a widget handed to it.
    setWidget(m_document);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateHeight();
}

QList<QRActionRow*> QRActionRowList::rows() const
{
    QList<QRActionRow*> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        // The trailing stretch has no widget, and the cast gives null for it.
        if (auto* row = qobject_cast<QRActionRow*>(m_layout->itemAt(i)->widget()))
            list.append(row);
    }
    return list;
}

int QRActionRowList::count() const
{
    return int(rows().size());
}

int QRActionRowList::countOfKind(int kind) const
{
    int n = 0;
    for (const QRActionRow* row : rows())
        n += row->kind() == kind ? 1 : 0;
    return n;
}

void QRActionRowList::insertRow(QRActionRow* row, int index)
{
    // The stretch after the rows stays last.
    m_layout->insertWidget(std::clamp(index, 0, count()), row);
    row->show();
    layoutRows();
    updateHeight();
    Q_EMIT rowsChanged();
}

void QRActionRowList::removeRow(QRActionRow* row)
{
    m_layout->removeWidget(row);
    row->hide();
    // Deleted later because the call may stem from a click on the row's own button, whose handler
    // is still running.
    row->deleteLater();
    layoutRows();
    updateHeight();
    Q_EMIT rowsChanged();
}

void QRActionRowList::replaceRow(QRActionRow* old, QRActionRow* replacement)
{
    const int index = m_layout->indexOf(old);
    // When old is not in this list, nothing changes and no signal is sent.
    if (index < 0)
        return;
    replacement->setBackgroundColor(old->backgroundColor());
    replacement->removeButton()->setEnabled(old->removeButton()->isEnabled());
    m_layout->removeWidget(old);
    old->hide();
    old->deleteLater();
    m_layout->insertWidget(index, replacement);
    replacement->show();
    Q_EMIT rowsChanged();
}

void QRActionRowList::layoutRows()
{
    const QList<QRActionRow*> list = rows();
    const bool removable = list.size() > 1;
    for (int i = 0; i < list.size(); ++i) {
        list[i]->removeButton()->setEnabled(removable);
        list[i]->setBackgroundColor(i % 2 == 0 ? evenColor() : oddColor());
    }
}

void QRActionRowList::updateHeight()
{
    // Three rows give 3 * 36 = 108 pixels plus the frame; nine are held at 7 * 36 = 252 and
    // scroll; an empty list keeps the height of one row.
    const int shown = std::clamp(count(), 1, int(VisibleRows));
    setFixedHeight(shown * QRActionRow::RowHeight + 2 * frameWidth());
    setVerticalScrollBarPolicy(count() > VisibleRows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}
