#pragma once
// The table of the user@host masks of a notify entry, one column, one mask a row. Return ends
// the edit of a mask on that same row and the table keeps the keyboard (the sheet's OK is not
// pressed); Tab and the other ways out of the editor move on as usual. Its owner may refuse a
// new selection (the selection guard) while a mask has to be edited again. Main thread only.

#include "QRTableView.h"

#include <functional>

class QRNotifyMaskTable : public QRTableView {
    Q_OBJECT
public:
    explicit QRNotifyMaskTable(QWidget* parent = nullptr);

    // Asked before the user selects a row; false keeps the selection as it is.
    using SelectionGuard = std::function<bool(int row)>;
    void setSelectionGuard(SelectionGuard guard) { m_guard = std::move(guard); }

    bool isEditing() const { return state() == EditingState; }
    // Ends the edit in progress, handing what the editor holds to the model; false when no
    // edit was in progress.
    bool commitEditing();
    // Closes the edit in progress without handing its text to the model (its owner is going).
    void discardEditing();
    // Selects row (and makes it the current one) without asking the guard.
    void selectRowUnguarded(int row);

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    SelectionGuard m_guard;
};
