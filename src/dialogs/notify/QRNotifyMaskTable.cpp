/*
 * Keeps a guarded single-row selection and controls how an edit ends. Clicks and keys reach
 * selectionCommand(), which may ask the guard, while selectRowUnguarded() goes straight to the
 * selection model and so skips it. Both commitEditing() and an edit the delegate ends pass through
 * closeEditor(), which puts the edited row back as the selection.
 */
#include "QRNotifyMaskTable.h"

#include <QHeaderView>

QRNotifyMaskTable::QRNotifyMaskTable(QWidget* parent) : QRTableView(parent)
{
    setObjectName(QStringLiteral("maskTable"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // With this off, Tab leaves the table instead of stepping through its cells.
    setTabKeyNavigation(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setFocusPolicy(Qt::StrongFocus);
}

bool QRNotifyMaskTable::commitEditing()
{
    if (!isEditing())
        return false;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return false;
    // The data has to be handed over while the editor still exists; closing releases it.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void QRNotifyMaskTable::discardEditing()
{
    if (QWidget* editor = isEditing() ? indexWidget(currentIndex()) : nullptr)
        QRTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void QRNotifyMaskTable::selectRowUnguarded(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    selectionModel()->setCurrentIndex(model()->index(row, 0, rootIndex()),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// An edit ended without a move (Return, or a commit asked for) keeps its row selected and the
// keyboard in the table.
void QRNotifyMaskTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool stays = hint == QAbstractItemDelegate::NoHint || hint == QAbstractItemDelegate::SubmitModelCache;
    // Focus and row are read first, because the base call removes the editor and may move the
    // current index.
    const bool hadFocus = editor && editor->hasFocus();
    const int row = currentIndex().row();
    QRTableView::closeEditor(editor, stays ? QAbstractItemDelegate::NoHint : hint);
    // Committing may have changed the model, so the row is tested again.
    if (stays && row >= 0 && model() && row < model()->rowCount(rootIndex())) {
        selectRowUnguarded(row);
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
}

QItemSelectionModel::SelectionFlags QRNotifyMaskTable::selectionCommand(const QModelIndex& index,
                                                                        const QEvent* event) const
{
    // A row already selected is not put to the guard, so the mask to be corrected stays reachable.
    if (index.isValid() && m_guard && !selectionModel()->isRowSelected(index.row(), rootIndex())
        && !m_guard(index.row()))
        return QItemSelectionModel::NoUpdate;
    return QRTableView::selectionCommand(index, event);
}
