#pragma once
// The user's popup menus: one ordered list of menu records for the whole process, and the file
// "Popups.plist" in the data folder that keeps them between runs. A menu record is
// {"MenuTitle": text, "MenuItems": [item, ...]}; an item is a command item {"ItemTitle",
// "ItemShortcut", "ItemKeyModifier", "ItemCode", "ItemValidation"}, a separator
// {"ItemSeparator": "1"} or a submenu {"ItemTitle", "ItemSubmenu": menu record}.
// Class operations only; the list is guarded by a lock and handed out as copies, so any thread
// may call them (scripts define menus from connection threads too).
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QRPopupsManager {
public:
    QRPopupsManager() = delete;

    static inline const QString FileName = QStringLiteral("Popups.plist");
    static inline const QString CurrentVersion = QStringLiteral("1.2");
    static inline const QString MenuTitleKey = QStringLiteral("MenuTitle");
    static inline const QString MenuItemsKey = QStringLiteral("MenuItems");
    static inline const QString ItemTitleKey = QStringLiteral("ItemTitle");
    static inline const QString ItemShortcutKey = QStringLiteral("ItemShortcut");
    static inline const QString ItemKeyModifierKey = QStringLiteral("ItemKeyModifier");
    static inline const QString ItemCodeKey = QStringLiteral("ItemCode");
    static inline const QString ItemValidationKey = QStringLiteral("ItemValidation");
    static inline const QString ItemSeparatorKey = QStringLiteral("ItemSeparator");
    static inline const QString ItemSubmenuKey = QStringLiteral("ItemSubmenu");

    // Program start, before the start-up script: an empty list, the needs-save flag clear.
    static void load();

    // A copy of the list, in order.
    static QVariantList popupMenus();
    // Replaces the whole list (an editor's changes); does not touch the needs-save flag.
    static void setPopupMenus(const QVariantList& menus);
    // Changes the list in place under its lock, so that no change of another thread comes between
    // reading the list and writing it back (an editor's merge of its changes); sets the needs-save
    // flag when markForSaving.
    static void updatePopupMenus(const std::function<void(QVariantList&)>& change, bool markForSaving);
    // The first menu whose "MenuTitle" equals title exactly (case matters); nullopt when none.
    static std::optional<QVariantMap> popupWithName(const QString& title);
    // A script's definition: appends {"MenuTitle": title, "MenuItems": items} when no menu has
    // that title; replaces the menu of that title in place when items is not empty; removes it
    // when items is empty. Sets the needs-save flag: the user's menus are kept.
    static void defineMenu(const QString& title, const QVariantList& items);
    // Runs define, the program's start-up script, whose menus are the program's own and made anew
    // at every start: what it defines leaves the needs-save flag as it was.
    static void defineProgramMenus(const std::function<void()>& define);

    // Reads "Popups.plist" and merges it into the list: new titles are appended; a title already
    // in the list is replaced in place by a current file ("Version" 1.2) and kept as it is by an
    // older one (no version row, or a lower version), which also sets the needs-save flag so the
    // next save rewrites the file in the current form. A missing file loads nothing; a damaged one
    // is moved aside and the user told. Always true.
    static bool loadPopupMenus();

    static void setPopupMenusNeedsSave(bool flag);
    static bool popupMenusNeedsSave();
    // When the needs-save flag is set: writes the menus that have items, after the version row,
    // whole and atomically, then clears the flag. A failed write is shown to the user, leaves the
    // old file as it was and keeps the flag set, so the next save tries again.
    static void savePopupMenus();

    // appSupportDir()/Popups.plist.
    static QString popupsFilePath();
};
