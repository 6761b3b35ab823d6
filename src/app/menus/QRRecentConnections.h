#pragma once
// The connections registered most recently: "RecentConnections.plist" in the support folder, an
// array of {"ConnectionID": number}, oldest first, at most ten, each profile once. Main thread only.

#include <QList>
#include <QString>
#include <QVariantMap>

class QRRecentConnections {
public:
    static constexpr int Limit = 10;

    // path empty: the support folder's file.
    explicit QRRecentConnections(const QString& path = QString());

    // The profile IDs in the file, oldest first; an unreadable file reads as empty.
    QList<qlonglong> profileIDs() const;
    // Adds the profile (0: none, nothing happens); an ID already listed changes nothing; the
    // oldest goes beyond the limit. False when the file could not be written.
    bool addRecentConnection(qlonglong profileID);
    bool removeAll();
    QString path() const { return m_path; }

private:
    bool write(const QList<qlonglong>& ids) const;

    QString m_path;
};
