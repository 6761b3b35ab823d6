/*
 * Reads and writes the toolbar arrangement as a one-entry dictionary in the preference store.
 * Reading and writing both pass through the same filter, so callers get allowed identifiers
 * without repeats even from a damaged value. Nothing is cached here: each read goes to the store,
 * and each change is followed by a synchronize whose result is returned.
 */
#include "QRToolbarConfiguration.h"

#include "QRToolbarItems.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

const QString QRToolbarConfiguration::ToolbarIdentifier = QStringLiteral("Quor Toolbar");
const QString QRToolbarConfiguration::ItemIdentifiersKey = QStringLiteral("ItemIdentifiers");

QRToolbarConfiguration::QRToolbarConfiguration(std::shared_ptr<UserDefaults> store)
    : m_store(store ? std::move(store) : UserDefaults::standardUserDefaults())
{
}

// Keeps the first occurrence of a repeated item: with A and B allowed, A, X, B, A becomes A, B.
QStringList QRToolbarConfiguration::sanitized(const QStringList& items)
{
    const QStringList allowed = QRToolbarItems::allowedItemIdentifiers();
    QStringList kept;
    for (const QString& item : items) {
        if (allowed.contains(item) && !kept.contains(item))
            kept.append(item);
    }
    return kept;
}

QStringList QRToolbarConfiguration::itemIdentifiers(bool* damaged) const
{
    if (damaged)
        *damaged = false;
    const QVariant stored = m_store ? m_store->persistentValue(ToolbarIdentifier) : QVariant();
    // Nothing stored is the normal state before any customizing: the default set is returned and
    // damaged stays false.
    if (!stored.isValid())
        return QRToolbarItems::defaultItemIdentifiers();
    const QVariant list = stored.toMap().value(ItemIdentifiersKey);
    // toMap and toList turn a value of the wrong type into an empty one, so the types are checked
    // separately to tell damage from a list that is really empty.
    bool whole = stored.typeId() == QMetaType::QVariantMap && list.typeId() == QMetaType::QVariantList;
    QStringList items;
    for (const QVariant& entry : list.toList()) {
        if (entry.typeId() == QMetaType::QString)
            items.append(entry.toString());
        else
            whole = false;
    }
    const QStringList kept = sanitized(items);
    // The filter only drops entries, so a shorter result means that something was not allowed or
    // was repeated.
    if (kept.size() != items.size())
        whole = false;
    if (!whole) {
        SysLog::log(QStringLiteral("The toolbar arrangement \"%1\" in the preferences is damaged; the usable "
                                   "items are shown.").arg(ToolbarIdentifier));
        if (damaged)
            *damaged = true;
    }
    // An emptied toolbar is the user's choice; a damaged value with nothing usable is not.
    if (kept.isEmpty() && !whole)
        return QRToolbarItems::defaultItemIdentifiers();
    return kept;
}

bool QRToolbarConfiguration::setItemIdentifiers(const QStringList& items)
{
    if (!m_store)
        return false;
    QVariantList list;
    for (const QString& item : sanitized(items))
        list.append(item);
    // Replaces the whole stored dictionary, including any other keys it held.
    m_store->setObject(QVariantMap{{ItemIdentifiersKey, list}}, ToolbarIdentifier);
    return m_store->synchronize();
}

bool QRToolbarConfiguration::resetToDefault()
{
    if (!m_store)
        return false;
    m_store->removeObjectForKey(ToolbarIdentifier);
    return m_store->synchronize();
}
