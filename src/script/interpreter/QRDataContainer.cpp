// The variable store: three name tables under one lock.
#include "QRDataContainer.h"

QRDataContainer::QRDataContainer(const QRDataContainer& other)
{
    QMutexLocker lock(&other.m_mutex);
    m_vars = other.m_vars;
    m_arrays = other.m_arrays;
    m_dicts = other.m_dicts;
}

QRDataContainer& QRDataContainer::operator=(const QRDataContainer& other)
{
    if (this == &other)
        return *this;
    QHash<QString, QString> vars;
    QHash<QString, Array> arrays;
    QHash<QString, Dictionary> dicts;
    {
        QMutexLocker lock(&other.m_mutex);
        vars = other.m_vars;
        arrays = other.m_arrays;
        dicts = other.m_dicts;
    }
    QMutexLocker lock(&m_mutex);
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
    m_vars.insert(name, value.isNull() ? QString(u""_qs) : value);
}

void QRDataContainer::removeVariable(const QString& name)
{
    if (name.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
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
    return *it;
}

// --- Arrays --------------------------------------------------------------------------------------

void QRDataContainer::addArray(const QString& name, const Array& array)
{
    if (name.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_arrays.insert(name, array.size() > MaxArraySize ? array.mid(0, MaxArraySize) : array);
}

void QRDataContainer::removeArray(const QString& name)
{
    QMutexLocker lock(&m_mutex);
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
    if (qsizetype(index) >= MaxArraySize)
        return false;
    QMutexLocker lock(&m_mutex);
    auto it = m_arrays.find(arrayName);
    if (it == m_arrays.end())
        return true;
    while (it->size() <= qsizetype(index))
        it->append(QString(u""_qs));
    (*it)[qsizetype(index)] = value.isNull() ? QString(u""_qs) : value;
    return true;
}

bool QRDataContainer::appendValue(const QString& value, const QString& arrayName)
{
    if (arrayName.isEmpty())
        return true;
    QMutexLocker lock(&m_mutex);
    Array& array = m_arrays[arrayName];
    if (array.size() >= MaxArraySize)
        return false;
    array.append(value.isNull() ? QString(u""_qs) : value);
    return true;
}

// --- Dictionaries --------------------------------------------------------------------------------

void QRDataContainer::addDictionary(const QString& name, const Dictionary& dict)
{
    if (name.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_dicts.insert(name, dict);
}

void QRDataContainer::removeDictionary(const QString& name)
{
    QMutexLocker lock(&m_mutex);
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
    m_dicts[dictName].insert(key, value.isNull() ? QString(u""_qs) : value);
}

void QRDataContainer::removeValueForKey(const QString& key, const QString& dictName)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_dicts.find(dictName);
    if (it != m_dicts.end())
        it->remove(key);
}

// --- Whole-store operations ----------------------------------------------------------------------

void QRDataContainer::replaceVariable(const QString& oldValue, const QString& newValue)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it) {
        if (*it == oldValue) {
            *it = newValue;
            return;
        }
    }
    for (auto it = m_dicts.begin(); it != m_dicts.end(); ++it) {
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            if (*entry == oldValue) {
                *entry = newValue;
                return;
            }
        }
    }
    for (auto it = m_arrays.begin(); it != m_arrays.end(); ++it) {
        const qsizetype at = it->indexOf(oldValue);
        if (at >= 0) {
            (*it)[at] = newValue;
            return;
        }
    }
}

void QRDataContainer::clear()
{
    QMutexLocker lock(&m_mutex);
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
