#pragma once
// The base of the application's outlines: like QRTableView's rows (two-colour bands across the
// visible width, a gradient selection, cells without a highlight of their own), the selection in
// the active gradient while the outline's window is the active window. Main thread only.

#include "QRRowBands.h"

#include <QTreeView>

class QRCellDelegate;

class QROutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QROutlineView(QWidget* parent = nullptr);

    void setRowHeight(int rowHeight);
    int rowHeight() const { return m_bands.rowHeight(); }
    const QRRowBands& rowBands() const { return m_bands; }
    bool drawsActiveSelection() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRRowBands m_bands;
    QRCellDelegate* m_cells;
};
