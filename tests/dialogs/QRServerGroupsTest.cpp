// The server groups: the shipped list is the default and never written, the user's edits go to
// the data folder (read back by plistlib), a damaged user file is kept aside, and picking a
// server fills the profile sheet.
#include "QRServerGroups.h"
#include "QRServerGroupsPanel.h"
#include "QuorNewConnectionSheet.h"
#include "SheetTestFixture.h"

#include <QJsonArray>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Checks a server list that lives in two files: the shipped one, which is only read, and the
// user's, which appears with the first accepted edit. SetUp lays out the shipped list and keeps
// its bytes for comparison after edits. The panel test edits rows of the tree and reads the result
// back through userGroups, which does not use the loading code under test. The last test follows a
// server from the panel into the fields of the profile sheet.
class QRServerGroupsTest : public SheetTestFixture {
protected:
    void SetUp() override
    {
        SheetTestFixture::SetUp();
        shipGroups();
        shipped = fileBytes(QRServerGroups::shippedFile());
        // If the file could not be read, the later comparison might hold between two empty arrays
        // and prove nothing.
        ASSERT_FALSE(shipped.isEmpty());
    }

    // The user's file as plistlib reads it: group name -> [(server, port)].
    static QMap<QString, QList<QPair<QString, QString>>> userGroups()
    {
        QMap<QString, QList<QPair<QString, QString>>> groups;
        // The dump wraps each plist value in an object with the value itself under "v", so every
        // level down to the strings takes one more step through that key.
        for (const QJsonValue& group : plistlibDump(QRServerGroups::userFile())[QStringLiteral("v")].toArray()) {
            const QJsonObject map = group.toObject()[QStringLiteral("v")].toObject();
            // The lookup creates the group's list when it is not there yet, so a group without
            // servers still appears in the map.
            QList<QPair<QString, QString>>& servers = groups[map[QStringLiteral("GroupName")].toObject()[QStringLiteral("v")].toString()];
            for (const QJsonValue& server : map[QStringLiteral("Servers")].toObject()[QStringLiteral("v")].toArray()) {
                const QJsonObject entry = server.toObject()[QStringLiteral("v")].toObject();
                servers.append({entry[QStringLiteral("IRCServerName")].toObject()[QStringLiteral("v")].toString(),
                                entry[QStringLiteral("Port")].toObject()[QStringLiteral("v")].toString()});
            }
        }
        return groups;
    }

    QByteArray shipped;
};

} // namespace

TEST_F(QRServerGroupsTest, TheShippedListIsTheDefault)
{
    const QRServerGroups groups = QRServerGroups::load();
    ASSERT_EQ(groups.groupCount(), 2);
    EXPECT_EQ(groups.groupName(1), QStringLiteral("Beta"));
    EXPECT_EQ(groups.serverCount(1), 2);
    EXPECT_EQ(groups.serverName(1, 1), QStringLiteral("two.beta.example"));
    EXPECT_EQ(groups.serverPort(1, 1), QStringLiteral("7000"));
    // Loading alone must not create the user's file.
    EXPECT_FALSE(QFile::exists(QRServerGroups::userFile()));
}

TEST_F(QRServerGroupsTest, EditsGoToTheUsersFileAndRefuseWhatCannotWork)
{
    QRServerGroupsPanel panel(nullptr);
    QTreeWidget* outline = panel.outline();
    ASSERT_EQ(outline->topLevelItemCount(), 2);
    outline->setCurrentItem(outline->topLevelItem(0));
    // With a group row selected a server can be added, but the group itself cannot be removed.
    EXPECT_TRUE(child<QPushButton>(panel, "addButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(panel, "removeButton")->isEnabled());
    panel.addServerAction();
    // Alpha ships with one server, so the new row is at index 1.
    QTreeWidgetItem* added = outline->topLevelItem(0)->child(1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(outline->currentItem(), added);

    // Setting the text of a row changes the item just as an edit in the tree does, and the panel
    // checks it at once. Column 0 is the server name, column 1 the port; the space makes this name
    // unusable.
    added->setText(0, QStringLiteral("bad name"));
    EXPECT_FALSE(panel.notice().isEmpty());
    EXPECT_FALSE(QFile::exists(QRServerGroups::userFile()));
    added->setText(0, QStringLiteral("irc2.alpha.example"));
    // Above 65535, the highest port, so the notice comes back although the name is now good.
    added->setText(1, QStringLiteral("99999"));
    EXPECT_FALSE(panel.notice().isEmpty());
    added->setText(1, QStringLiteral("6697"));
    EXPECT_TRUE(panel.notice().isEmpty());

    const auto groups = userGroups();
    const QList<QPair<QString, QString>> alpha{{QStringLiteral("irc.alpha.example"), QStringLiteral("6667")},
                                               {QStringLiteral("irc2.alpha.example"), QStringLiteral("6697")}};
    EXPECT_EQ(groups.value(QStringLiteral("Alpha")), alpha);
    // Beta was not touched but is in the user's file: an edit writes the whole list, not just the
    // changed group.
    EXPECT_EQ(groups.value(QStringLiteral("Beta")).size(), 2);
    EXPECT_EQ(fileBytes(QRServerGroups::shippedFile()), shipped);

    // Removing selects the row above and writes the list again.
    outline->setCurrentItem(outline->topLevelItem(1)->child(0));
    panel.removeServerAction();
    // The removed server was Beta's first, so the row above it is the group row.
    EXPECT_EQ(outline->currentItem(), outline->topLevelItem(1));
    EXPECT_EQ(userGroups().value(QStringLiteral("Beta")),
              (QList<QPair<QString, QString>>{{QStringLiteral("two.beta.example"), QStringLiteral("7000")}}));
    // The next load takes the user's list.
    EXPECT_EQ(QRServerGroups::load().serverCount(0), 2);
}

TEST_F(QRServerGroupsTest, ADamagedUserFileIsKeptAsideAndTheShippedListUsed)
{
    // Opening a QFile for writing does not create missing folders.
    QDir().mkpath(Paths::appSupportDir());
    QFile damaged(QRServerGroups::userFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Cut off in the middle of a key, so it cannot be parsed as a plist.
    damaged.write("<?xml version=\"1.0\"?><plist><array><dict><key>GroupName");
    damaged.close();
    QString notice;
    const QRServerGroups groups = QRServerGroups::load(&notice);
    EXPECT_EQ(groups.groupCount(), 2);
    EXPECT_FALSE(notice.isEmpty());
    EXPECT_FALSE(QFile::exists(QRServerGroups::userFile()));
    // The ending of the new name varies, hence the pattern. The bytes compared below show that the
    // file was moved aside unchanged.
    const QStringList aside = QDir(Paths::appSupportDir()).entryList({QStringLiteral("QuorServers.plist.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(Paths::appSupportDir() + QLatin1Char('/') + aside.first()),
              QByteArray("<?xml version=\"1.0\"?><plist><array><dict><key>GroupName"));
}

TEST_F(QRServerGroupsTest, ADoubleClickedServerFillsTheProfileSheet)
{
    QuorNewConnectionSheet sheet(nullptr, model.get());
    sheet.showGroupsAction();
    // Looked up only now, as the panel is reached through showGroupsAction.
    auto* panel = sheet.findChild<QRServerGroupsPanel*>();
    ASSERT_NE(panel, nullptr);
    panel->insertServer(panel->outline()->topLevelItem(0)); // a group row does nothing
    EXPECT_TRUE(child(sheet, "serverNameField")->text().isEmpty());
    // Row 1 is Beta and its child 1 is two.beta.example on port 7000; both values land in the
    // sheet.
    panel->insertServer(panel->outline()->topLevelItem(1)->child(1));
    EXPECT_EQ(child(sheet, "serverNameField")->text(), QStringLiteral("two.beta.example"));
    EXPECT_EQ(child(sheet, "portField")->text(), QStringLiteral("7000"));
}
