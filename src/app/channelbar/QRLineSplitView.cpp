/*
 * Sets up a vertical splitter whose panes resize live and cannot be dragged shut.
 */
#include "QRLineSplitView.h"

QRLineSplitView::QRLineSplitView(QWidget* parent) : QSplitter(Qt::Vertical, parent)
{
    setObjectName(QStringLiteral("QRLineSplitView"));
    setHandleWidth(DividerThickness);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}
