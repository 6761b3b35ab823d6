#pragma once
// The base of the application's tables: rows banded in two colours over the whole visible area,
// the selection drawn as a gradient (blue while the table has the keyboard focus in the active
// window, grey otherwise), cells without a highlight or focus ring of their own, and rows that can
// be dragged out: a drag that ends outside the table with no operation reports its row and the
// end point (global coordinates) through rowDraggedOut. The table gives up the keyboard to the
// window's input line (canLostFirstResponder). Main thread only.

#include "QRRowBands.h"

#include <QTableView>

class QRCellDelegate;

class QRTableView : public QTableView {
    Q_OBJECT
public:
    explicit QRTableView(QWidget* parent = nullptr);

    // Rows rowHeight high, at a pitch of rowHeight plus the intercell spacing; the gradients are
    // rebuilt only when the height changes.
    void setRowHeight(int rowHeight);
    int rowHeight() const { return m_bands.rowHeight(); }
    void setIntercellSpacing(int spacing);
    int intercellSpacing() const { return m_spacing; }
    const QRRowBands& rowBands() const { return m_bands; }
    bool canLostFirstResponder() const { return true; }
    // Whether the selection is drawn in the active (blue) gradient now.
    bool drawsActiveSelection() const;
    // Whether the last drag out of the table ended outside it.
    bool draggedOut() const { return m_draggedOut; }

Q_SIGNALS:
    void rowDraggedOut(int row, const QPoint& globalPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintRows(const QRect& clip);

    QRRowBands m_bands;
    QRCellDelegate* m_cells;
    int m_spacing = 0;
    bool m_draggedOut = false;
};
