#pragma once
// A one-column list of editable texts whose rows live in their owner (a sheet or a window): the
// model asks the owner for the count and each row's text and hands every edit to it, and the owner
// tells the model when rows came, went or all changed. Main thread.
#include <QAbstractListModel>
#include <functional>

class QREditableListModel : public QAbstractListModel {
public:
    struct Rows {
        std::function<int()> count;
        std::function<QString(int row)> text;
        std::function<void(int row, const QString& text)> setText;
    };

    QREditableListModel(Rows rows, QObject* parent) : QAbstractListModel(parent), m_rows(std::move(rows)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows.count(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return m_rows.text(index.row());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        m_rows.setText(index.row(), value.toString());
        Q_EMIT dataChanged(index, index);
        return true;
    }

    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    void rowAppended()
    {
        const int row = rowCount() - 1;
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    void rowRemoved(int row)
    {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    }

private:
    const Rows m_rows;
};
