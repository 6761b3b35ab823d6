#pragma once
// The five-row selector beside the drawer's lists (favourite channels, connections, notify list,
// ignores, actions): each row a title and a count line drawn by QRFavoritesCell, the rows sharing
// the list's height. Main thread only.

#include <QListWidget>

class QRFavoritesTable : public QListWidget {
    Q_OBJECT
public:
    static constexpr int NumberOfRows = 5;

    explicit QRFavoritesTable(QWidget* parent = nullptr);

    void setRow(int row, const QString& title, const QString& subtitle);
    QString subtitle(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitRows();
};
