// The variable store: three name tables under one lock.
#include "QRDataContainer.h"

namespace {

// Sizes are in QString units (UTF-16 code units), not bytes. These overloads define what an entry
// costs, so each change to a table has to account for the same amount: a variable "ab" holding
// "xyz" costs 2 + 3 = 5.
qint64 sizeOf(const QString& name, const QString& value) { return name.size() + value.size(); }

// The name counts once and empty elements cost nothing: "list" holding "a", "" and "bcd" costs 4 +
// 1 + 0 + 3 = 8.
qint64 sizeOf(const QString& name, const QRDataContainer::Array& array)
{
    qint64 size = name.size();
    for (const QString& element : array)
        size += element.size();
    return size;
}

// Keys count as well as values: "d" holding "k" = "val" costs 1 + 1 + 3 = 5.
qint64 sizeOf(const QString& name, const QRDataContainer::Dictionary& dict)
{
    qint64 size = name.size();
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it)
        size += it.key().size() + it.value().size();
    return size;
}

// The size of what a table holds under name (0 when nothing).
template <typename Table> qint64 sizeAt(const Table& table, const QString& name)
{
    auto it = table.constFind(name);
    // The table's value type picks the sizeOf overload. Giving 0 for a missing name lets callers
    // subtract the old size without asking whether they add or replace. The caller holds the
    // store's lock.
    return it == table.constEnd() ? 0 : sizeOf(name, *it);
}

} // namespace

QRDataContainer::QRDataContainer(const QRDataContainer& other)
{
    // Only the source needs locking, since no other thread can reach an object still being
    // constructed.
    QMutexLocker lock(&other.m_mutex);
    m_vars = other.m_vars;
    m_arrays = other.m_arrays;
    m_dicts = other.m_dicts;
    m_held = other.m_held;
    // The copy is charged in full, although Qt may share the text between both stores, because the
    // destructor will later subtract this store's whole m_held.
    s_heldCharacters.fetch_add(m_held, std::memory_order_relaxed);
}

QRDataContainer::~QRDataContainer()
{
    s_heldCharacters.fetch_sub(m_held, std::memory_order_relaxed);
}

// Keeps the two counts in step. m_held is guarded by the store's lock, but the process count is
// changed by stores holding different locks, so it has to be atomic. Relaxed order is enough
// because no other data is published through it.
void QRDataContainer::account(qint64 delta)
{
    m_held += delta;
    s_heldCharacters.fetch_add(delta, std::memory_order_relaxed);
}

QRDataContainer& QRDataContainer::operator=(const QRDataContainer& other)
{
    if (this == &other)
        return *this;
    // The source is copied into locals under its own lock, which is released before this store's
    // lock is taken. The two are never held together, so a = b on one thread and b = a on another
    // cannot deadlock.
    QHash<QString, QString> vars;
    QHash<QString, Array> arrays;
    QHash<QString, Dictionary> dicts;
    qint64 held = 0;
    {
        QMutexLocker lock(&other.m_mutex);
        vars = other.m_vars;
        arrays = other.m_arrays;
        dicts = other.m_dicts;
        held = other.m_held;
    }
    QMutexLocker lock(&m_mutex);
    // Charges only the difference: a store holding 12 that takes over 30 adds 18 to both counts,
    // which leaves m_held equal to held.
    account(held - m_held);
    m_vars = std::move(vars);
    m_arrays = std::move(arrays);
    m_dicts = std::move(dicts);
    return *this;
}

// --- Scalars -------------------------------------------------------------------------------------

void QRDataContainer::addVariable(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    // Has to run before the insert, while the table still holds the old value. Changing "ab" from
    // "xyz" to "hello" gives 2 + 5 - 5 = +2.
    account(qint64(name.size()) + value.size() - sizeAt(m_vars, name));
    m_vars.insert(name, value.isNull() ? QString(u""_qs) : value);
}

void QRDataContainer::removeVariable(const QString& name)
{
    if (name.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    // Measured before the removal; a missing name gives 0 and leaves the counts alone.
    account(-sizeAt(m_vars, name));
    m_vars.remove(name);
}

std::optional<QString> QRDataContainer::variableWithName(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    auto it = m_vars.constFind(name);
    if (it == m_vars.constEnd())
        return std::nullopt;
    // The returned copy is built before the lock is released, so a writer cannot change the value
    // halfway through.
    return *it;
}

// --- Arrays --------------------------------------------------------------------------------------

void QRDataContainer::addArray(const QString& name, const Array& array)
{
    if (name.isEmpty())
        return;
    // A longer array is cut to its first MaxArraySize elements without telling the caller.
    // Trimming and measuring touch only the argument, so they stay outside the lock.
    const Array kept = array.size() > MaxArraySize ? array.mid(0, MaxArraySize) : array;
    const qint64 size = sizeOf(name, kept);
    QMutexLocker lock(&m_mutex);
    account(size - sizeAt(m_arrays, name));
    m_arrays.insert(name, kept);
}

void QRDataContainer::removeArray(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    account(-sizeAt(m_arrays, name));
    m_arrays.remove(name);
}

std::optional<QRDataContainer::Array> QRDataContainer::arrayWithName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_arrays.constFind(name);
    if (it == m_arrays.constEnd())
        return std::nullopt;
    return *it;
}

qsizetype QRDataContainer::arrayCount(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_arrays.constFind(name);
    return it == m_arrays.constEnd() ? 0 : it->size();
}

std::optional<QString> QRDataContainer::valueAtIndex(quint32 index, const QString& arrayName) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_arrays.constFind(arrayName);
    if (it == m_arrays.constEnd() || qsizetype(index) >= it->size())
        return std::nullopt;
    return it->at(qsizetype(index));
}

bool QRDataContainer::insertValue(const QString& value, quint32 index, const QString& arrayName)
{
    // Checked before the look-up, so an index out of range is refused even when the array is
    // missing, and the padding below stays bounded.
    if (qsizetype(index) >= MaxArraySize)
        return false;
    QMutexLocker lock(&m_mutex);
    auto it = m_arrays.find(arrayName);
    if (it == m_arrays.end())
        return true;
    // With 2 elements and index 5, this appends four blanks and the size becomes 6. Blanks cost
    // nothing, so only the element's own change is accounted below.
    while (it->size() <= qsizetype(index))
        it->append(QString(u""_qs));
    QString& element = (*it)[qsizetype(index)];
    account(qint64(value.size()) - element.size());
    element = value.isNull() ? QString(u""_qs) : value;
    return true;
}

bool QRDataContainer::appendValue(const QString& value, const QString& arrayName)
{
    // False is kept for a full array, so an ignored empty name still reports true.
    if (arrayName.isEmpty())
        return true;
    QMutexLocker lock(&m_mutex);
    auto it = m_arrays.find(arrayName);
    if (it == m_arrays.end()) {
        it = m_arrays.insert(arrayName, Array());
        // A new array is charged for its name here; the element is charged separately below.
        account(arrayName.size());
    }
    Array& array = *it;
    if (array.size() >= MaxArraySize)
        return false;
    account(value.size());
    array.append(value.isNull() ? QString(u""_qs) : value);
    return true;
}

// --- Dictionaries --------------------------------------------------------------------------------

void QRDataContainer::addDictionary(const QString& name, const Dictionary& dict)
{
    if (name.isEmpty())
        return;
    const qint64 size = sizeOf(name, dict);
    QMutexLocker lock(&m_mutex);
    account(size - sizeAt(m_dicts, name));
    m_dicts.insert(name, dict);
}

void QRDataContainer::removeDictionary(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    account(-sizeAt(m_dicts, name));
    m_dicts.remove(name);
}

std::optional<QRDataContainer::Dictionary> QRDataContainer::dictionaryWithName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_dicts.constFind(name);
    if (it == m_dicts.constEnd())
        return std::nullopt;
    return *it;
}

qsizetype QRDataContainer::dictionaryCount(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_dicts.constFind(name);
    return it == m_dicts.constEnd() ? 0 : it->size();
}

std::optional<QString> QRDataContainer::valueForKey(const QString& key, const QString& dictName) const
{
    if (key.isEmpty() || dictName.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    auto it = m_dicts.constFind(dictName);
    if (it == m_dicts.constEnd())
        return std::nullopt;
    auto entry = it->constFind(key);
    if (entry == it->constEnd())
        return std::nullopt;
    return *entry;
}

void QRDataContainer::setValueForKey(const QString& value, const QString& key, const QString& dictName)
{
    if (dictName.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    auto it = m_dicts.find(dictName);
    if (it == m_dicts.end()) {
        it = m_dicts.insert(dictName, Dictionary());
        account(dictName.size());
    }
    auto entry = it->constFind(key);
    // A new key "k" with "abc" gives 3 - (-1) = 4, key and value together. If "k" already held
    // "ab", the result is 3 - 2 = 1, as the key is already counted. The entry is read before the
    // insert, which may invalidate it.
    account(qint64(value.size()) - (entry == it->constEnd() ? -qint64(key.size()) : entry->size()));
    it->insert(key, value.isNull() ? QString(u""_qs) : value);
}

void QRDataContainer::removeValueForKey(const QString& key, const QString& dictName)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_dicts.find(dictName);
    if (it == m_dicts.end())
        return;
    auto entry = it->constFind(key);
    if (entry == it->constEnd())
        return;
    // The dictionary stays, even when this was its last entry, so its name remains charged.
    account(-(qint64(key.size()) + entry->size()));
    it->remove(key);
}

// --- Whole-store operations ----------------------------------------------------------------------

void QRDataContainer::replaceVariable(const QString& oldValue, const QString& newValue)
{
    // One lock spans all three searches, so no other thread can change the store between finding a
    // value and replacing it. QHash order is unspecified, so which of several equal scalars or
    // entries is replaced is not predictable.
    QMutexLocker lock(&m_mutex);
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it) {
        if (*it == oldValue) {
            account(qint64(newValue.size()) - oldValue.size());
            *it = newValue;
            return;
        }
    }
    for (auto it = m_dicts.begin(); it != m_dicts.end(); ++it) {
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            if (*entry == oldValue) {
                account(qint64(newValue.size()) - oldValue.size());
                *entry = newValue;
                return;
            }
        }
    }
    for (auto it = m_arrays.begin(); it != m_arrays.end(); ++it) {
        // Within one array the lowest matching index is taken.
        const qsizetype at = it->indexOf(oldValue);
        if (at >= 0) {
            account(qint64(newValue.size()) - oldValue.size());
            (*it)[at] = newValue;
            return;
        }
    }
}

void QRDataContainer::clear()
{
    QMutexLocker lock(&m_mutex);
    // Subtracts exactly this store's share from the process count and brings m_held to 0.
    account(-m_held);
    m_vars.clear();
    m_arrays.clear();
    m_dicts.clear();
}

QHash<QString, QString> QRDataContainer::variables() const
{
    QMutexLocker lock(&m_mutex);
    return m_vars;
}

QStringList QRDataContainer::arrayNames() const
{
    QMutexLocker lock(&m_mutex);
    return m_arrays.keys();
}

QStringList QRDataContainer::dictionaryNames() const
{
    QMutexLocker lock(&m_mutex);
    return m_dicts.keys();
}
