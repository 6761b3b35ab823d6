// The alias list, its changes and "Aliases.plist": [{"Version": "1.1"}, {"Name", "Code"}, ...].
#include "QRAliasManager.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRScriptDataFile.h"
#include <QDir>

// Keeps the user's aliases in memory, answers lookups by name and mirrors the lasting ones to a
// file. An edit changes the list under m_mutex, releases it, and only then saves and announces;
// saveAlias takes m_mutex itself, so calling it with the lock held would deadlock. Names match in
// any case and the first match wins. loadAlias merges the stored records into the list.
const QString QRAliasManager::AliasesDidChange = QStringLiteral("AliasesDidChange");
const QString QRAliasManager::FileName = QStringLiteral("Aliases.plist");

namespace {

const QString What = QStringLiteral("Aliases");

// A stored text: a string as it is; a number written by hand in its decimal form; else nothing.
std::optional<QString> storedText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    // Booleans, dates, lists, maps and missing values end here; loadAlias then drops a record
    // whose name is such a value.
    default:
        return std::nullopt;
    }
}

} // namespace

QRAliasManager* QRAliasManager::sharedAliasManager()
{
    static QRAliasManager* const shared = new QRAliasManager; // lives for the whole run
    return shared;
}

QRAliasManager::QRAliasManager(QObject* parent)
    : QRObject(parent)
{
}

// The caller must hold m_mutex, and the index is good only until it lets go. Gives -1 when no
// alias matches.
qsizetype QRAliasManager::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_aliases.size(); ++i) {
        if (m_aliases.at(i).name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Hands out a copy, so the caller can walk it without the lock while others edit the list.
QList<QRAlias> QRAliasManager::aliases() const
{
    QMutexLocker lock(&m_mutex);
    return m_aliases;
}

void QRAliasManager::setAliases(const QList<QRAlias>& aliases)
{
    {
        QMutexLocker lock(&m_mutex);
        m_aliases = aliases;
    }
    saveAlias();
    announce();
}

std::optional<QRAlias> QRAliasManager::aliasWithName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    const qsizetype at = indexOf(name);
    return at < 0 ? std::nullopt : std::optional<QRAlias>(m_aliases.at(at));
}

std::optional<QString> QRAliasManager::aliasCode(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    const qsizetype at = indexOf(name);
    if (at < 0)
        return std::nullopt;
    // Keeps two cases apart: an unknown name gives nullopt, while an alias without code gives an
    // empty string.
    return m_aliases.at(at).code().value_or(QString());
}

// Appends without looking for the name; if it is already there, lookups keep finding the earlier
// alias.
void QRAliasManager::addAlias(const QRAlias& alias)
{
    {
        QMutexLocker lock(&m_mutex);
        m_aliases.append(alias);
    }
    if (!alias.isTemporary())
        saveAlias();
    announce();
}

bool QRAliasManager::removeAliasWithName(const QString& name)
{
    bool lasting = false;
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype at = indexOf(name);
        if (at < 0)
            return false;
        // Noted before the removal, as the entry is gone afterwards. Removing a temporary alias
        // leaves the file as it is, since it was not written there.
        lasting = !m_aliases.at(at).isTemporary();
        m_aliases.removeAt(at);
    }
    if (lasting)
        saveAlias();
    announce();
    return true;
}

namespace {
// Compares exactly, unlike the lookups: "Foo" and "foo" differ here, and so do absent code and
// empty code.
bool sameAlias(const QRAlias& a, const QRAlias& b)
{
    return a.name() == b.name() && a.code() == b.code() && a.isTemporary() == b.isTemporary();
}
} // namespace

// The row may have shifted since the caller read the list, so the edit happens only if the alias
// there still equals expected; otherwise false is returned and nothing changes. It saves whatever
// the new alias is, because a lasting alias replaced by a temporary one has to leave the file.
bool QRAliasManager::replaceAliasAt(qsizetype row, const QRAlias& expected, const QRAlias& alias)
{
    {
        QMutexLocker lock(&m_mutex);
        if (row < 0 || row >= m_aliases.size() || !sameAlias(m_aliases.at(row), expected))
            return false;
        m_aliases[row] = alias;
    }
    saveAlias();
    announce();
    return true;
}

bool QRAliasManager::removeAliasAt(qsizetype row, const QRAlias& expected)
{
    {
        QMutexLocker lock(&m_mutex);
        if (row < 0 || row >= m_aliases.size() || !sameAlias(m_aliases.at(row), expected))
            return false;
        m_aliases.removeAt(row);
    }
    saveAlias();
    announce();
    return true;
}

// The destination counts rows as they were before the move. With A B C D, rows 0 and 2 and
// destination 3, the loop keeps B, inserts A and C at 3 and then adds D: B A C D. The moved
// aliases follow the order of rows, so rows 2 and 0 would give B C A D.
bool QRAliasManager::moveAliasesAt(const QList<qsizetype>& rows, qsizetype destination)
{
    {
        QMutexLocker lock(&m_mutex);
        QList<QRAlias> moved;
        QList<bool> taken(m_aliases.size(), false);
        for (qsizetype row : rows) {
            // A row out of range or named twice refuses the whole move; the list is still
            // untouched, as it is replaced only at the end.
            if (row < 0 || row >= m_aliases.size() || taken.at(row))
                return false;
            taken[row] = true;
            moved.append(m_aliases.at(row));
        }
        QList<QRAlias> result;
        // Runs one step past the last row so that the moved aliases can go to the end; a
        // destination beyond the end is cut to that position.
        for (qsizetype i = 0; i <= m_aliases.size(); ++i) {
            if (i == qMin(destination, m_aliases.size()))
                result.append(moved);
            if (i < m_aliases.size() && !taken.at(i))
                result.append(m_aliases.at(i));
        }
        m_aliases = result;
    }
    saveAlias();
    announce();
    return true;
}

// Shared body of the setters that find an alias by name. The edit runs with m_mutex held, so it
// must not call back into the manager.
template <typename Edit>
bool QRAliasManager::editAlias(const QString& name, Edit&& edit)
{
    bool lasting = false;
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype at = indexOf(name);
        if (at < 0)
            return false;
        edit(m_aliases[at]);
        lasting = !m_aliases.at(at).isTemporary();
    }
    if (lasting)
        saveAlias();
    announce();
    return true;
}

bool QRAliasManager::setAliasCode(const QString& name, const QString& code)
{
    // Empty code is refused before the lookup, so false can mean either empty code or an unknown
    // name.
    return !code.isEmpty() && editAlias(name, [&](QRAlias& alias) { alias.setCode(code); });
}

bool QRAliasManager::setAliasName(const QString& name, const QString& newName)
{
    return !newName.isEmpty() && editAlias(name, [&](QRAlias& alias) { alias.setName(newName); });
}

bool QRAliasManager::setAliasAsTemporary(const QString& name, bool temporary)
{
    return editAlias(name, [&](QRAlias& alias) { alias.setTemporary(temporary); });
}

void QRAliasManager::clearAll()
{
    {
        QMutexLocker lock(&m_mutex);
        m_aliases.clear();
    }
    saveAlias();
    announce();
}

void QRAliasManager::announce()
{
    NotificationCenter::defaultCenter()->post(AliasesDidChange, this);
}

// --- File ----------------------------------------------------------------------------------------

QString QRAliasManager::filePath()
{
    return QDir(Paths::appSupportDir()).filePath(FileName);
}

// Merges records into the list under the rule of the file's layout. With "foo" then "FOO", the old
// layout keeps "foo" and counts one dropped, while the newer one leaves a single alias holding the
// later record, in the earlier one's place. Returns true even when there were no records to read.
bool QRAliasManager::loadAlias()
{
    const QString path = filePath();
    const std::optional<QRScriptDataFile::Records> records =
        QRScriptDataFile::readRecords(path, What, m_saveMutex, m_writeBlocked);
    if (!records)
        return true;
    const QVariantList& array = records->array;
    const auto [first, old] = records->layout;
    int dropped = 0;
    {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = first; i < array.size(); ++i) {
            const QVariantMap element = array.at(i).toMap();
            const std::optional<QString> name = storedText(element.value(QStringLiteral("Name")));
            if (!name || name->isEmpty()) {
                ++dropped;
                continue;
            }
            const QVariant code = element.value(QStringLiteral("Code"));
            QRAlias alias(*name, code.isValid() ? storedText(code) : std::nullopt);
            const qsizetype at = indexOf(*name);
            if (at < 0)
                m_aliases.append(alias);
            else if (old)
                ++dropped; // the first alias of a name wins in files of the old layout
            else
                m_aliases[at] = alias;
        }
    }
    // Called after the list lock is released, because the callback's saveAlias locks the list
    // again.
    QRScriptDataFile::keepUnusedThenSave(path, What, dropped, QStringLiteral("alias(es)"),
                                         QStringLiteral("no name or a repeated name"), old && !array.isEmpty(),
                                         [this] { return saveAlias(); });
    return true;
}

// Takes m_saveMutex first and m_mutex inside it; taking them the other way round elsewhere could
// deadlock. Holding m_saveMutex through the write keeps saves in sequence, so an older snapshot
// cannot overwrite a newer one.
bool QRAliasManager::saveAlias()
{
    QMutexLocker saving(&m_saveMutex);
    if (!QRScriptDataFile::maySave(filePath(), What, m_writeBlocked, QStringLiteral("aliases")))
        return false;
    QVariantList array{QRScriptDataFile::header()};
    {
        // The list is locked only while the snapshot is built, so lookups do not wait for the
        // disk.
        QMutexLocker lock(&m_mutex);
        for (const QRAlias& alias : m_aliases) {
            if (!alias.isTemporary())
                array.append(alias.propertyListFromAlias());
        }
    }
    return QRScriptDataFile::write(filePath(), array, What);
}
