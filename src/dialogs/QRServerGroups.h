#pragma once
// The server groups offered by the connection profile sheet: networks ("GroupName") with their
// servers ("Servers": {"IRCServerName", "Port"}). The shipped list "QuorServers.plist" in the
// resources is the default and is never written; the user's edits go to "QuorServers.plist" in
// the data folder, written whole and atomically. A damaged user file is moved aside and the shipped
// list used instead. Main thread only.

#include <QString>
#include <QVariantList>

class QRServerGroups {
public:
    // Reads the user's file when there is one, else the shipped list (an empty list when neither
    // can be read). When the user's file is damaged it is moved aside and *notice says where.
    static QRServerGroups load(QString* notice = nullptr);
    static QString shippedFile();
    static QString userFile();

    int groupCount() const { return int(m_groups.size()); }
    QString groupName(int group) const;
    int serverCount(int group) const;
    QString serverName(int group, int server) const;
    QString serverPort(int group, int server) const;

    // Appends a server to a group; its index.
    int addServer(int group, const QString& name, const QString& port);
    void setServer(int group, int server, const QString& name, const QString& port);
    void removeServer(int group, int server);

    // Writes the whole list to userFile(); false with *error set when it could not be written
    // (the list in memory keeps the change).
    bool save(QString* error = nullptr) const;

    QVariantList groups() const { return m_groups; }

private:
    QVariantMap group(int index) const;
    QVariantList servers(int group) const;
    void setServers(int group, const QVariantList& servers);

    QVariantList m_groups;
};
