#pragma once
// The table of user commands: a table of the widget kit in which finishing the edit of a cell
// with Return keeps the selection on that row and gives the keyboard back to the table (other
// ways of leaving the editor, such as Tab, move on as usual). Main thread only.

#include "QRTableView.h"

class QRUserCommandsTableView : public QRTableView {
    Q_OBJECT
public:
    explicit QRUserCommandsTableView(QWidget* parent = nullptr);

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};
