#pragma once
// The outline column that hands out a spinning cell for the rows that have one: a table from a
// context's string identifier to its indicator. Rows without one use the ordinary cell. Main
// thread only.

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QRSpinningCell;

class QRChannelTableColumn : public QObject {
    Q_OBJECT
public:
    static constexpr int SpinningCellSize = 14;

    explicit QRChannelTableColumn(const QString& identifier, QObject* parent = nullptr);
    ~QRChannelTableColumn() override;

    QString identifier() const { return m_identifier; }
    // Makes a 14 x 14 indicator for the item (replacing one it had) and starts it.
    void setSpinningCellForItem(const QString& contextID);
    // Stops and drops the item's indicator; nothing when it has none.
    void removeSpinningCellForItem(const QString& contextID);
    void startSpinningForItem(const QString& contextID);
    void stopSpinningForItem(const QString& contextID);
    // The item's indicator, or null: the row then draws the ordinary cell.
    QRSpinningCell* spinningCellForItem(const QString& contextID) const;
    int spinningCellCount() const { return int(m_dataCells.size()); }

Q_SIGNALS:
    // The indicator of that item moved, started, stopped or went: its row needs drawing again.
    void needsDisplay(const QString& contextID);

private:
    QString m_identifier;
    QHash<QString, QRSpinningCell*> m_dataCells; // owned
};
