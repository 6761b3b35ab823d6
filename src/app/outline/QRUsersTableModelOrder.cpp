// The users table model's order: each row's sort key and the binary searches that place a row.
#include "QRUsersTableModel.h"

#include <algorithm>

QRUsersTableModel::Row QRUsersTableModel::rowFor(const IRCUser* user) const
{
    Row row;
    row.user = user;
    if (m_order == IRCUser::SortOrder::Status)
        row.weight = user->statusWeight();
    const QString& text = m_order == IRCUser::SortOrder::UserHost ? user->userHost() : user->nick();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    constexpr qsizetype KeyUnits = 4 * KeyWords;
    const qsizetype length = std::min<qsizetype>(text.size(), KeyUnits);
    for (qsizetype i = 0; i < KeyUnits; ++i) {
        char32_t folded = 0;
        if (i < length) {
            if (units[i] == u'\0' || QChar::isSurrogate(units[i]))
                return row;
            const char16_t unit = units[i];
            // ASCII folds to lower case (the common nick); the rest through the full table.
            folded = unit < 0x80 ? char32_t(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit)
                                 : QChar::toCaseFolded(char32_t(unit));
            if (folded > 0xffff)
                return row;
        }
        quint64& word = row.key[std::size_t(i / 4)];
        word = (word << 16) | folded;
    }
    row.keyed = true;
    return row;
}

int QRUsersTableModel::lowerBound(int first, int last, const Row& row) const
{
    if (first >= last)
        return first;
    return int(m_rows.partitionPoint(std::size_t(first), std::size_t(last),
                                     [this, &row](const Row& held) { return less(held, row); }));
}

int QRUsersTableModel::rowOfRecord(const IRCUser& record) const
{
    const Row key = rowFor(&record);
    const int size = int(m_rows.size());
    int at = lowerBound(0, size, key);
    // Members the order cannot tell apart (nicks equal ignoring case beyond ASCII) sit side by side.
    for (; at < size && !less(key, m_rows[std::size_t(at)]); ++at) {
        if (m_rows[std::size_t(at)].user == &record)
            return at;
    }
    for (int row = 0; row < size; ++row) {
        if (m_rows[std::size_t(row)].user == &record)
            return row;
    }
    return -1;
}

// The row before which a new row goes among the others (binary search: the rows are sorted).
int QRUsersTableModel::placeFor(const Row& row) const
{
    return lowerBound(0, int(m_rows.size()), row);
}

// The row the changed member at row at goes to, counted as if its old row were out of the list:
// the rows before and after it are each sorted, so each side is searched on its own. A member
// whose neighbours still come before and after it (a mode change in nick order, a change of
// voice among members of one rank) stays without a search.
int QRUsersTableModel::placeExcluding(const Row& row, int at) const
{
    if (at > 0 && !less(m_rows[std::size_t(at - 1)], row))
        return lowerBound(0, at - 1, row);
    const int size = int(m_rows.size());
    if (at + 1 < size && less(m_rows[std::size_t(at + 1)], row))
        return lowerBound(at + 2, size, row) - 1;
    return at;
}
