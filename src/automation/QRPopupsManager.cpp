// The popup menu list, its merge with "Popups.plist" and its saving.
#include "QRPopupsManager.h"
#include "Paths.h"
#include "QRScriptDataFile.h"
#include <QMutex>
#include <QMutexLocker>

namespace {

// The mutex guards the other three fields. It is not recursive, so code holding it must use the
// helpers below and not the public functions, which lock it themselves and would deadlock.
struct PopupsState {
    QMutex mutex;
    QVariantList menus;
    bool needsSave = false;
    bool fileBlocked = false; // a damaged file could not be moved aside: never overwrite it
};

// Built on first use, which C++ makes thread-safe, so callers do not depend on the order in which
// static objects are initialised.
PopupsState& state()
{
    static PopupsState s;
    return s;
}

// A value that is not a map, or has no title, yields an empty string, so all such entries count as
// having the same title.
QString titleOf(const QVariant& menu)
{
    return menu.toMap().value(QRPopupsManager::MenuTitleKey).toString();
}

// Index of the first menu titled title, -1 when none. Caller holds the lock.
qsizetype indexOfTitle(const QVariantList& menus, const QString& title)
{
    for (qsizetype i = 0; i < menus.size(); ++i) {
        if (titleOf(menus.at(i)) == title)
            return i;
    }
    return -1;
}

bool isMenuRecord(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// The float value of a "Version" entry below the current version.
bool isOldVersion(const QVariant& version)
{
    // Compares as numbers, not as text: "1.10" reads as 1.1 and is older than "1.9". Text that is
    // no number reads as 0.
    return version.toString().trimmed().toFloat() < QRPopupsManager::CurrentVersion.toFloat();
}

} // namespace

// Only resets the state; the file is read by loadPopupMenus(), which merges into whatever menus
// were defined in between.
void QRPopupsManager::load()
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    s.menus.clear();
    s.needsSave = false;
    s.fileBlocked = false;
}

QVariantList QRPopupsManager::popupMenus()
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.menus;
}

// Does not mark the list for saving. To change the current list use updatePopupMenus(): between
// popupMenus() and this call the lock is free, and another thread's change would be lost.
void QRPopupsManager::setPopupMenus(const QVariantList& menus)
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    s.menus = menus;
}

// Runs change under the lock, so reading and writing the list is one step; change must not call
// back into this class.
void QRPopupsManager::updatePopupMenus(const std::function<void(QVariantList&)>& change, bool markForSaving)
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    change(s.menus);
    if (markForSaving)
        s.needsSave = true;
}

std::optional<QVariantMap> QRPopupsManager::popupWithName(const QString& title)
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    const qsizetype at = indexOfTitle(s.menus, title);
    if (at < 0)
        return std::nullopt;
    return s.menus.at(at).toMap();
}

// An unknown title is appended, even with no items. For a known one, items replace the menu in its
// place and an empty list removes it.
void QRPopupsManager::defineMenu(const QString& title, const QVariantList& items)
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    const qsizetype at = indexOfTitle(s.menus, title);
    const QVariantMap menu{{MenuTitleKey, title}, {MenuItemsKey, items}};
    if (at < 0)
        s.menus.append(menu);
    else if (!items.isEmpty())
        s.menus[at] = menu;
    else
        s.menus.removeAt(at);
    s.needsSave = true;
}

// defineMenu() marks the list for saving, so the earlier mark is put back: program menus alone
// cause no save. No lock is held around define, since the functions it calls take it.
void QRPopupsManager::defineProgramMenus(const std::function<void()>& define)
{
    const bool marked = popupMenusNeedsSave();
    define();
    setPopupMenusNeedsSave(marked);
}

bool QRPopupsManager::loadPopupMenus()
{
    bool blocked = false;
    // Read before locking, so other threads do not wait for the disk.
    const std::optional<QVariantList> root = QRScriptDataFile::read(popupsFilePath(), QStringLiteral("Popups"), &blocked);
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    s.fileBlocked = blocked;
    if (!root || root->isEmpty())
        return true;
    const QVariantMap first = root->first().toMap();
    // The version sits in a leading record of its own. With it the menus start at index 1; without
    // it they start at 0 and the file counts as old.
    const bool versioned = isMenuRecord(root->first()) && first.contains(QStringLiteral("Version"));
    const qsizetype start = versioned ? 1 : 0;
    const bool old = !versioned || isOldVersion(first.value(QStringLiteral("Version")));
    for (qsizetype i = start; i < root->size(); ++i) {
        const QVariant& record = root->at(i);
        if (!isMenuRecord(record))
            continue;
        // A current file wins over a menu of the same title, keeping its position; an old file
        // only adds titles not yet in the list. The search includes records just added, so a
        // repeated title in a current file ends with its last record.
        const qsizetype at = indexOfTitle(s.menus, titleOf(record));
        if (at < 0)
            s.menus.append(record);
        else if (!old)
            s.menus[at] = record;
    }
    // Marks the merged list so that the next save rewrites the file with the current version. An
    // old file holding only its version record (size 1, start 1) has nothing to carry over.
    if (old && root->size() > start)
        s.needsSave = true;
    return true;
}

void QRPopupsManager::setPopupMenusNeedsSave(bool flag)
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    s.needsSave = flag;
}

bool QRPopupsManager::popupMenusNeedsSave()
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.needsSave;
}

// The lock is held through the write, so no change can slip in between writing the list and
// clearing the mark. The mark stays set when the file is blocked or the write fails, and a later
// call tries again.
void QRPopupsManager::savePopupMenus()
{
    PopupsState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.needsSave)
        return;
    const QString path = popupsFilePath();
    if (s.fileBlocked) {
        QRScriptDataFile::report(QStringLiteral("Popups: %1 was damaged and could not be moved aside; the popup "
                                                "menus were not saved over it.").arg(path));
        return;
    }
    // The version must come first, as loadPopupMenus() looks for it only there. Menus without
    // items stay in memory but are not written.
    QVariantList file{QVariantMap{{QStringLiteral("Version"), CurrentVersion}}};
    for (const QVariant& menu : std::as_const(s.menus)) {
        if (!menu.toMap().value(MenuItemsKey).toList().isEmpty())
            file.append(menu);
    }
    if (QRScriptDataFile::write(path, file, QStringLiteral("Popups")))
        s.needsSave = false;
}

QString QRPopupsManager::popupsFilePath()
{
    return Paths::appSupportDir() + QLatin1Char('/') + FileName;
}
