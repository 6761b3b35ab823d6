/*
 * Holds no list in memory: a look-up reads the property list file afresh, and a change rewrites
 * the whole array.
 */
#include "QRRecentConnections.h"

#include "Paths.h"
#include "PropertyList.h"

namespace {

const QString IDKey = QStringLiteral("ConnectionID");

} // namespace

QRRecentConnections::QRRecentConnections(const QString& path)
    : m_path(path.isEmpty() ? Paths::appSupportDir() + QStringLiteral("/RecentConnections.plist") : path)
{
}

QList<qlonglong> QRRecentConnections::profileIDs() const
{
    QList<qlonglong> ids;
    const QVariantList entries = PropertyList::readFile(m_path).value_or(QVariant()).toList();
    for (const QVariant& entry : entries) {
        bool ok = false;
        // An entry without the key, or with text that is no number, fails the conversion and is
        // skipped.
        const qlonglong id = entry.toMap().value(IDKey).toLongLong(&ok);
        if (ok && id != 0)
            ids.append(id);
    }
    return ids;
}

bool QRRecentConnections::addRecentConnection(qlonglong profileID)
{
    if (profileID == 0)
        return true;
    QList<qlonglong> ids = profileIDs();
    if (ids.contains(profileID))
        return true;
    ids.append(profileID);
    // With ten IDs listed, an eleventh makes the size 11 and the first is dropped; a longer file
    // is cut to ten as well.
    while (ids.size() > Limit)
        ids.removeFirst();
    return write(ids);
}

bool QRRecentConnections::removeAll()
{
    return write({});
}

bool QRRecentConnections::write(const QList<qlonglong>& ids) const
{
    QVariantList entries;
    for (qlonglong id : ids)
        entries.append(QVariantMap{{IDKey, id}});
    return PropertyList::writeXmlFile(m_path, entries);
}
