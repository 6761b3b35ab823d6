#pragma once
// One entry of the notify list: a watched nick, the user@host masks it must match to count as on
// line, the profile it applies to (0: every connection) and, per connection, whether it is on line
// there. Entries are shared (std::shared_ptr) between the list, the connections' pollers and the
// notify window; every member may be called from any thread (the entry guards itself).
//
// Stored form (Notifies.plist): {"Nick": string, "MaskList": array of strings, "ProfileID": number}.

#include "IRCNotifyService.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class IRCConnection;

class QRNotify : public IRCNotifyEntry {
public:
    // A new entry: the nick "<no nick>", masks ["*@*"], every profile.
    QRNotify();
    explicit QRNotify(const QString& nick);
    // From the stored form; null when it is not a dictionary with a non-empty "Nick".
    static std::shared_ptr<QRNotify> fromPropertyList(const QVariant& stored);
    QVariantMap propertyList() const;
    // A new entry (new serial number) with this one's nick, profile, user@host, real name,
    // server, masks and on-line records.
    std::shared_ptr<QRNotify> copy() const;

    int uniqueID() const { return m_uniqueID; }
    QString nick() const override;
    // An empty text or the same text changes nothing.
    void setNick(const QString& nick) override;
    QString userHost() const;
    // Empty: "*@*", unknown.
    void setUserHost(const QString& userhost) override;
    QString realname() const;
    void setRealname(const QString& realname) override;
    QString ircServer() const;
    void setIRCServer(const QString& server) override;
    qlonglong profileID() const;
    void setProfileID(qlonglong profileID);
    QStringList maskList() const;
    void setMaskList(const QStringList& masks);
    bool away() const;
    void setAway(bool away) override;
    bool waitForInfo() const override;
    void setWaitForInfo(bool wait);

    // On-line records, one per connection: "IRCServer", "ProfileID", "IsOn", "WasOn" (the
    // previous "IsOn"), "LastConnection". Keyed by the connection, so two sessions of one profile
    // keep records of their own.
    bool isOnlineOnConnection(const IRCConnection* connection) const;
    bool wasOnlineOnConnection(const IRCConnection* connection) const;
    bool isOnlineOnAnyConnection() const;
    // Makes the record when missing, then "WasOn" = the old "IsOn" and "IsOn" = online.
    void setOnStatusTo(bool online, IRCConnection* connection) override;
    QDateTime lastConnectionOnConnection(const IRCConnection* connection) const;
    void setLastConnection(const QDateTime& when, IRCConnection* connection);
    // Drops the record of a connection whose session ended.
    void removeOnStatusForConnection(const IRCConnection* connection);
    // Drops the records of the connections of a profile, or with 0 every record, so that the
    // pollers see the nick afresh (the entry moved to another profile).
    void removeOnStatusForProfileID(qlonglong profileID);
    // Copies of the records, for the notify window.
    QList<QVariantMap> onStatusRecords() const;

    // True when the mask list is empty or any mask matches userhost (wildcards, any case).
    bool maskMatches(const QString& userhost) const;

private:
    struct OnStatus {
        QString ircServer;
        qlonglong profileID = 0;
        bool isOn = false;
        bool wasOn = false;
        QDateTime lastConnection;
    };
    OnStatus& recordLocked(IRCConnection* connection);

    const int m_uniqueID;
    mutable QMutex m_mutex; // guards everything below
    QString m_nick;
    QString m_userhost;
    QString m_realname;
    QString m_ircServer;
    qlonglong m_profileID = 0;
    QStringList m_maskList;
    bool m_away = false;
    bool m_waitForInfo = false;
    QHash<const IRCConnection*, OnStatus> m_onStatus;
};
