#pragma once
// One of the action editor's two lists: a scroll area holding rows from top to bottom in the
// rule's order. After every change the rows are banded (the top row in the even colour, then
// alternately white) and their remove buttons are enabled only while more than one row is left.
// The area is as tall as its rows, up to a limit past which it scrolls. Main thread only.

#include <QColor>
#include <QList>
#include <QScrollArea>

class QRActionRow;
class QVBoxLayout;

class QRActionRowList : public QScrollArea {
    Q_OBJECT
public:
    // Background of odd rows: white; of even rows: a pale blue.
    static QColor oddColor() { return QColor(Qt::white); }
    static QColor evenColor() { return QColor::fromRgbF(0.9373f, 0.9686f, 1.0f, 1.0f); }
    // How many rows show before the list scrolls.
    static constexpr int VisibleRows = 7;

    explicit QRActionRowList(QWidget* parent = nullptr);

    // Top to bottom.
    QList<QRActionRow*> rows() const;
    int count() const;
    int countOfKind(int kind) const;

    // Inserts row at index (top = 0; past the end appends) and lays the list out.
    void insertRow(QRActionRow* row, int index);
    void appendRow(QRActionRow* row) { insertRow(row, count()); }
    // Takes row out, deletes it later and lays the list out.
    void removeRow(QRActionRow* row);
    // Puts replacement in old's place with old's colour and remove-button state; old is deleted
    // later. The list keeps its bands and size.
    void replaceRow(QRActionRow* old, QRActionRow* replacement);
    // Enables the remove buttons and bands the rows as described above.
    void layoutRows();

Q_SIGNALS:
    // A row was added, removed or replaced: the window may want another height.
    void rowsChanged();

private:
    void updateHeight();

    QWidget* m_document;
    QVBoxLayout* m_layout;
};
