/*
 * Holds the server groups as nested variants: a list of maps, each with a name and a list of
 * server maps. load chooses the file and brings its content into that shape, which the other
 * methods build on. Lists and maps are values, so an edit changes a copy and puts it back through
 * setServers. Edits stay in memory until save is called. A wrong index reads as empty and changes
 * nothing.
 */
#include "QRServerGroups.h"
#include "Paths.h"
#include "PropertyList.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QFileInfo>
#include <QObject>

namespace {

// These keys are the file format: with a key renamed, lists already written would lose that value
// when read.
const QString kGroupName = QStringLiteral("GroupName");
const QString kServers = QStringLiteral("Servers");
const QString kServerName = QStringLiteral("IRCServerName");
const QString kPort = QStringLiteral("Port");

// Only the entries of the expected shape are kept: a list with stray values still shows the rest.
QVariantList wellFormedGroups(const QVariant& root)
{
    QVariantList groups;
    for (const QVariant& entry : root.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap group = entry.toMap();
        QVariantList servers;
        for (const QVariant& server : group.value(kServers).toList()) {
            if (server.typeId() == QMetaType::QVariantMap)
                servers.append(server);
        }
        // Both keys are present from here on: a group without them gets an empty name and an empty
        // list. Its other keys are kept.
        group.insert(kGroupName, group.value(kGroupName).toString());
        group.insert(kServers, servers);
        groups.append(group);
    }
    return groups;
}

} // namespace

QString QRServerGroups::shippedFile()
{
    return Paths::resourcesDir() + QStringLiteral("/QuorServers.plist");
}

QString QRServerGroups::userFile()
{
    return Paths::appSupportDir() + QStringLiteral("/QuorServers.plist");
}

QRServerGroups QRServerGroups::load(QString* notice)
{
    QRServerGroups result;
    const QString user = userFile();
    // A missing user file is the ordinary case and gives no notice.
    if (QFileInfo::exists(user)) {
        QString error;
        const std::optional<QVariant> root = PropertyList::readFile(user, &error);
        // A file that parses but is no list at its root counts as damaged. An empty list is valid
        // and stays empty; the shipped one does not replace it.
        if (root && root->typeId() == QMetaType::QVariantList) {
            result.m_groups = wellFormedGroups(*root);
            return result;
        }
        // Moved away first, so that the next save does not write over it. An empty answer means
        // the move failed.
        const QString aside = UserDefaults::setAsideDamagedFile(user);
        const QString text = aside.isEmpty()
                                 ? QObject::tr("The server list %1 is damaged and could not be moved aside").arg(user)
                                 : QObject::tr("The server list %1 was damaged; it was kept as %2 and the shipped list is used")
                                       .arg(user, aside);
        SysLog::log(text);
        if (notice)
            *notice = text;
    }
    // Reached without a usable user file. If this one cannot be read either, the groups stay
    // empty.
    if (const std::optional<QVariant> root = PropertyList::readFile(shippedFile()))
        result.m_groups = wellFormedGroups(*root);
    return result;
}

QVariantMap QRServerGroups::group(int index) const
{
    return index >= 0 && index < m_groups.size() ? m_groups.at(index).toMap() : QVariantMap();
}

QVariantList QRServerGroups::servers(int group) const
{
    return this->group(group).value(kServers).toList();
}

void QRServerGroups::setServers(int group, const QVariantList& servers)
{
    if (group < 0 || group >= m_groups.size())
        return;
    // The map is a copy, so it must be written back below; the group's other keys survive.
    QVariantMap map = m_groups.at(group).toMap();
    map.insert(kServers, servers);
    m_groups[group] = map;
}

QString QRServerGroups::groupName(int group) const
{
    return this->group(group).value(kGroupName).toString();
}

int QRServerGroups::serverCount(int group) const
{
    return int(servers(group).size());
}

QString QRServerGroups::serverName(int group, int server) const
{
    // value() gives an empty variant for an index out of range, so the chain ends in an empty
    // text.
    return servers(group).value(server).toMap().value(kServerName).toString();
}

QString QRServerGroups::serverPort(int group, int server) const
{
    // A port stored as the number 6667 reads the same as the text "6667".
    return servers(group).value(server).toMap().value(kPort).toString();
}

int QRServerGroups::addServer(int group, const QString& name, const QString& port)
{
    if (group < 0 || group >= m_groups.size())
        return -1;
    QVariantList list = servers(group);
    list.append(QVariantMap{{kServerName, name}, {kPort, port}});
    setServers(group, list);
    // The new server is last: added to a group of three, it gets index 3.
    return int(list.size()) - 1;
}

void QRServerGroups::setServer(int group, int server, const QString& name, const QString& port)
{
    QVariantList list = servers(group);
    if (server < 0 || server >= list.size())
        return;
    // Starts from the stored entry, so keys other than name and port are kept.
    QVariantMap entry = list.at(server).toMap();
    entry.insert(kServerName, name);
    entry.insert(kPort, port);
    list[server] = entry;
    setServers(group, list);
}

void QRServerGroups::removeServer(int group, int server)
{
    QVariantList list = servers(group);
    if (server < 0 || server >= list.size())
        return;
    // Later servers move down by one, so indexes held elsewhere must be renewed.
    list.removeAt(server);
    setServers(group, list);
}

bool QRServerGroups::save(QString* error) const
{
    // The folder may not exist before the first save.
    if (!Paths::ensureDir(Paths::appSupportDir())) {
        if (error)
            *error = QObject::tr("cannot create %1").arg(Paths::appSupportDir());
        return false;
    }
    // The owner may write the file; everyone may read it.
    return PropertyList::writeXmlFile(userFile(), m_groups, error,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther);
}
