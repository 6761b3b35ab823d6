#pragma once
// A store of script variables: scalars, arrays and dictionaries, each kind in its own name table,
// so one name can be all three at once. There is one global store, one per connection and one per
// frame. Any thread: every operation takes the store's own lock and hands out copies, never live
// references, so the global and connection stores can be shared by scripts on several threads.
// Arrays are capped at MaxArraySize elements; an insert past it is refused (false).
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QRDataContainer {
public:
    using Array = QStringList;
    using Dictionary = QHash<QString, QString>;
    static constexpr qsizetype MaxArraySize = 1000000;

    QRDataContainer() = default;
    QRDataContainer(const QRDataContainer& other);
    QRDataContainer& operator=(const QRDataContainer& other);

    // Scalars. Setting an empty name does nothing; a null value is stored as the empty text.
    void addVariable(const QString& name, const QString& value);
    void removeVariable(const QString& name);
    // The value, or nullopt when unset (also for an empty name).
    std::optional<QString> variableWithName(const QString& name) const;

    // Arrays (copies in and out).
    void addArray(const QString& name, const Array& array);
    void removeArray(const QString& name);
    std::optional<Array> arrayWithName(const QString& name) const;
    qsizetype arrayCount(const QString& name) const; // 0 when missing
    std::optional<QString> valueAtIndex(quint32 index, const QString& arrayName) const;
    // Pads the array with "" until index exists, then sets it. Nothing when the array is missing
    // (true); false when index is at or past MaxArraySize.
    bool insertValue(const QString& value, quint32 index, const QString& arrayName);
    // Appends to the array, creating it; false when it is full.
    bool appendValue(const QString& value, const QString& arrayName);

    // Dictionaries (copies in and out).
    void addDictionary(const QString& name, const Dictionary& dict);
    void removeDictionary(const QString& name);
    std::optional<Dictionary> dictionaryWithName(const QString& name) const;
    qsizetype dictionaryCount(const QString& name) const; // 0 when missing
    // The value; nullopt for an empty key or name, a missing dictionary or key.
    std::optional<QString> valueForKey(const QString& key, const QString& dictName) const;
    // Sets one entry, creating the dictionary when missing.
    void setValueForKey(const QString& value, const QString& key, const QString& dictName);
    void removeValueForKey(const QString& key, const QString& dictName);

    // Replaces the first occurrence of the value oldValue: among scalars, else dictionary values,
    // else array elements.
    void replaceVariable(const QString& oldValue, const QString& newValue);

    // Removes every variable, array and dictionary.
    void clear();

    // Snapshots of the whole tables (for listings and tests).
    QHash<QString, QString> variables() const;
    QStringList arrayNames() const;
    QStringList dictionaryNames() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_vars;
    QHash<QString, Array> m_arrays;
    QHash<QString, Dictionary> m_dicts;
};

using QRDataContainerPtr = std::shared_ptr<QRDataContainer>;
