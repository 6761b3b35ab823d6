#pragma once
// The user's arrangement of the main window's toolbar, kept in the preference store under the
// toolbar's identifier, "Quor Toolbar": a dictionary whose "ItemIdentifiers" array lists the
// items in their order. The store writes its file whole and atomically. A value that is not such
// a dictionary, or entries that are not allowed item identifiers (or repeat one), are left out
// when it is read: the toolbar then shows what is left, or the default set when nothing is.
// Main thread only.

#include <QString>
#include <QStringList>
#include <memory>

class UserDefaults;

class QRToolbarConfiguration {
public:
    static const QString ToolbarIdentifier; // "Quor Toolbar"
    static const QString ItemIdentifiersKey; // "ItemIdentifiers"

    // store null: the application's preference store.
    explicit QRToolbarConfiguration(std::shared_ptr<UserDefaults> store = nullptr);

    // The items to show, in order (the default set when nothing usable is stored). damaged, when
    // given, is set when the stored value had to be read around.
    QStringList itemIdentifiers(bool* damaged = nullptr) const;
    // Keeps the allowed identifiers of items, each once, and writes the store's file. False when
    // the file could not be written (the store keeps the change for its next write).
    bool setItemIdentifiers(const QStringList& items);
    // Forgets the user's arrangement: the default set is shown again.
    bool resetToDefault();

    // The allowed identifiers of items, each once, in their order.
    static QStringList sanitized(const QStringList& items);

private:
    std::shared_ptr<UserDefaults> m_store;
};
