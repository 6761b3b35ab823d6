#pragma once
// A store of script variables: scalars, arrays and dictionaries, each kind in its own name table,
// so one name can be all three at once. There is one global store, one per connection and one per
// frame. Any thread: every operation takes the store's own lock and hands out copies, never live
// references, so the global and connection stores can be shared by scripts on several threads.
// Arrays are capped at MaxArraySize elements; an insert past it is refused (false).
// Every store counts the characters it holds (names and values) into one count of the process
// (heldCharacters): the interpreter stops a script whose assignment takes it past
// MaxHeldCharacters. Values shared between stores count once in each.
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class QRDataContainer {
public:
    using Array = QStringList;
    using Dictionary = QHash<QString, QString>;
    static constexpr qsizetype MaxArraySize = 1000000;
    // What the script stores of the process may hold together (64 Mi characters, 128 MiB of text).
    static constexpr qint64 MaxHeldCharacters = qint64(64) * 1024 * 1024;

    QRDataContainer() = default;
    QRDataContainer(const QRDataContainer& other);
    QRDataContainer& operator=(const QRDataContainer& other);
    ~QRDataContainer();

    // The characters every store of the process holds now. Any thread.
    static qint64 heldCharacters() { return s_heldCharacters.load(std::memory_order_relaxed); }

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
    // Adds delta to this store's count and the process's (under m_mutex).
    void account(qint64 delta);

    static inline std::atomic<qint64> s_heldCharacters{0};
    mutable QMutex m_mutex;
    qint64 m_held = 0; // the characters this store holds
    QHash<QString, QString> m_vars;
    QHash<QString, Array> m_arrays;
    QHash<QString, Dictionary> m_dicts;
};

using QRDataContainerPtr = std::shared_ptr<QRDataContainer>;
