#pragma once
// The aliases, in the user's order, and the file "Aliases.plist" that keeps the lasting ones. One
// manager, shared by every thread that runs scripts: the list is guarded by a mutex and handed out
// as copies. Every change made through the manager saves the file (when it touches a lasting
// alias) and then announces "AliasesDidChange" on the calling thread; loading and saving announce
// nothing. Names are found ignoring case; the first alias of a name in the list wins.
#include "QRAlias.h"
#include "QRObject.h"
#include "QRScriptServices.h"
#include <QList>
#include <QMutex>

class QRAliasManager : public QRObject, public QRAliasLookup {
    Q_OBJECT
public:
    static const QString AliasesDidChange; // "AliasesDidChange"
    static const QString FileName;         // "Aliases.plist"

    static QRAliasManager* sharedAliasManager();
    explicit QRAliasManager(QObject* parent = nullptr);

    // A copy of the list, in order.
    QList<QRAlias> aliases() const;
    // Replaces the whole list (the script center's edits), saves and announces.
    void setAliases(const QList<QRAlias>& aliases);
    std::optional<QRAlias> aliasWithName(const QString& name) const;
    // QRAliasLookup: the code of the alias (an alias without code runs as empty code).
    std::optional<QString> aliasCode(const QString& name) const override;

    void addAlias(const QRAlias& alias);
    // Nothing happens (false) when no alias has that name.
    bool removeAliasWithName(const QString& name);
    // Nothing happens (false) for an unknown name or an empty code or name.
    bool setAliasCode(const QString& name, const QString& code);
    bool setAliasName(const QString& name, const QString& newName);
    bool setAliasAsTemporary(const QString& name, bool temporary);
    void clearAll();

    // Edits by place, for an editor that shows the list in order: each acts on the alias at row
    // only while it still is the one the editor showed (same name and code as expected), so of
    // two aliases of one name the one chosen is the one changed. False (nothing done) otherwise.
    // Each saves and announces.
    bool replaceAliasAt(qsizetype row, const QRAlias& expected, const QRAlias& alias);
    bool removeAliasAt(qsizetype row, const QRAlias& expected);
    // Moves the aliases at rows (in that order) to stand together before the alias that was at
    // destination (the end when destination is the list's length or beyond), keeping their order.
    // False (nothing done) when a row is out of range.
    bool moveAliasesAt(const QList<qsizetype>& rows, qsizetype destination);

    static QString filePath(); // Paths::appSupportDir()/Aliases.plist
    // Merges the file into the list (once at start-up); rewrites a file of the old layout.
    bool loadAlias();
    // Writes every lasting alias; false when the file could not be written (reported).
    bool saveAlias();

private:
    qsizetype indexOf(const QString& name) const; // under m_mutex
    // Applies edit to the alias called name under the lock, then saves when the edited alias is
    // lasting and announces; false (nothing done) when no alias has that name.
    template <typename Edit>
    bool editAlias(const QString& name, Edit&& edit);
    void announce();

    mutable QMutex m_mutex;
    QList<QRAlias> m_aliases;
    QMutex m_saveMutex;
    bool m_writeBlocked = false;
};
