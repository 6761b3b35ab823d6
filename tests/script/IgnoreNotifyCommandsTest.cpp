// IGNORE and NOTIFY through the interpreter: what each mode and type name does to the entries of
// the connection's ignore list and the lines it shows, the refusals, and the notify entries per
// profile kept in the notify file. Their effect on live traffic is in the e2e suite.
#include "IRCConnection.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "RefusingFolders.h"
#include "ScriptTestSupport.h"

#include <QFileInfo>

#include <QRegularExpression>
#include <memory>

namespace {

QString warning(const QString& name, const QString& text)
{
    return QStringLiteral("[parser warning in '%1'] : %2").arg(name, text);
}

class IgnoreNotifyCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        connection = std::make_unique<IRCConnection>(QVariantMap{{QStringLiteral("ConnectionID"), 3}});
        connection->setNickname(QStringLiteral("me"));
        connection->setStatus(QRContext::stsR);
    }
    void TearDown() override
    {
        QRNotifyList* list = QRNotifyList::sharedNotifyList();
        for (const QRNotifyPtr& entry : list->notifies())
            list->removeNotify(entry);
        // The list is the profile's, shared beyond this connection.
        for (const QRIgnore& ignore : connection->ignoreManager()->ignores())
            connection->ignoreManager()->removeIgnore(ignore);
        ScriptTest::TearDown();
    }

    // The entries as "nick types/dontTypes" in hexadecimal.
    QStringList entries() const
    {
        QStringList all;
        for (const QRIgnore& ignore : connection->ignoreManager()->ignores())
            all.append(QStringLiteral("%1 %2/%3").arg(ignore.nick()).arg(ignore.types(), 0, 16).arg(ignore.dontTypes(), 0, 16));
        return all;
    }

    std::unique_ptr<IRCConnection> connection;
};

TEST_F(IgnoreNotifyCommandsTest, EachModeAndTypeChangesTheEntriesAndSaysSo)
{
    const struct {
        const char* typed;
        QStringList shown;
        QStringList entries; // afterwards
    } steps[] = {
        {"IGNORE -T=ALL bob", {"Ignoring ALL messages from bob"}, {"bob!*@* 1ff/0"}},
        {"IGNORE -D -T=msgs,public bob", {"Not ignoring MSGS from bob", "Not ignoring PUBLIC from bob"}, {"bob!*@* 1fc/0"}},
        {"IGNORE -N -T=public,crap carol,dave",
         {"Never ignoring PUBLIC from carol", "Never ignoring CRAP from carol", "Never ignoring PUBLIC from dave",
          "Never ignoring CRAP from dave"},
         {"bob!*@* 1fc/0", "carol!*@* 0/102", "dave!*@* 0/102"}},
        // Ignoring a kind that was never-ignored moves the bit over.
        {"IGNORE -T=crap carol", {"Ignoring CRAP from carol"}, {"bob!*@* 1fc/0", "carol!*@* 100/2", "dave!*@* 0/102"}},
        // An entry left with no bits is gone.
        {"IGNORE -D -T=crap,public,notices carol",
         {"Not ignoring CRAP from carol", "Not ignoring PUBLIC from carol",
          warning("ignore", "carol is not on the ignorance list")},
         {"bob!*@* 1fc/0", "dave!*@* 0/102"}},
        {"IGNORE -D -T=msgs,notices erin",
         {warning("ignore", "erin is not on the ignorance list"), warning("ignore", "erin is not on the ignorance list")},
         {"bob!*@* 1fc/0", "dave!*@* 0/102"}},
        {"IGNORE -T=NONE dave", {"dave removed from ignore list"}, {"bob!*@* 1fc/0"}},
        {"IGNORE -T=none dave", {"dave is not in the ignorance list!"}, {"bob!*@* 1fc/0"}},
        {"IGNORE -N -T=ALL frank", {"Never ignoring messages from frank"}, {"bob!*@* 1fc/0", "frank!*@* 0/1ff"}},
        {"IGNORE -D -T=ALL,msgs bob",
         {"bob removed from ignore list", warning("ignore", "bob is not on the ignorance list")}, {"frank!*@* 0/1ff"}},
        {"IGNORE -T=bogus frank", {warning("ignore", "Ignore type not specified or not valid")}, {"frank!*@* 0/1ff"}},
        {"IGNORE frank", {warning("ignore", "Ignore type not specified or not valid")}, {"frank!*@* 0/1ff"}},
        // The single type of -TYPE does as well.
        {"IGNORE -TYPE=invites *!*@spam.example", {"Ignoring INVITES from *!*@spam.example"},
         {"frank!*@* 0/1ff", "*!*@spam.example 10/0"}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(run(QString::fromUtf8(step.typed), connection.get()), step.shown) << step.typed;
        EXPECT_EQ(entries(), step.entries) << step.typed;
    }
    // Without arguments the list is shown, one row an entry.
    const QStringList listed = run(QStringLiteral("IGNORE"), connection.get());
    EXPECT_EQ(listed.filter(QRegularExpression(QStringLiteral("^frank!\\*@\\* +"))).size(), 1) << listed.join(u'\n').toStdString();
    EXPECT_EQ(listed.filter(QRegularExpression(QStringLiteral("^\\*!\\*@spam\\.example +"))).size(), 1)
        << listed.join(u'\n').toStdString();
    // The entries decide for incoming traffic.
    EXPECT_EQ(connection->ignoreManager()->isIgnoredNick(QStringLiteral("x!y@spam.example"), QRIgnore::Invites), 1);
    // A nick stands for every address of that nick.
    EXPECT_EQ(connection->ignoreManager()->isIgnoredNick(QStringLiteral("Frank!u@host.example"), QRIgnore::Msgs), 2);
    EXPECT_EQ(run(QStringLiteral("IGNORE -T=msgs user@host.example"), connection.get()),
              QStringList{"Ignoring MSGS from user@host.example"});
    EXPECT_EQ(connection->ignoreManager()->isIgnoredNick(QStringLiteral("any!user@host.example"), QRIgnore::Msgs), 1);
}

TEST_F(IgnoreNotifyCommandsTest, IgnoreNeedsARegisteredConnection)
{
    EXPECT_EQ(run(QStringLiteral("IGNORE -T=ALL bob; ECHO next")),
              (QStringList{warning("ignore", "Invalid irc connection"), "next"}));
    connection->setStatus(QRContext::stsC);
    EXPECT_EQ(run(QStringLiteral("IGNORE -T=ALL bob; ECHO next"), connection.get()),
              (QStringList{warning("ignore", "You are not on an IRC Server!"), "next"}));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(IgnoreNotifyCommandsTest, NotifyEntriesBelongToTheProfileOfTheContextAndAreKeptInTheFile)
{
    EXPECT_EQ(run(QStringLiteral("NOTIFY bob, Carol"), connection.get()),
              (QStringList{"bob added to the notification list", "Carol added to the notification list"}));
    EXPECT_EQ(run(QStringLiteral("NOTIFY BOB"), connection.get()),
              QStringList{"BOB already exists in the notification list!"});
    // Typed where there is no connection, the entry is for every connection.
    EXPECT_EQ(run(QStringLiteral("NOTIFY bob")), QStringList{"bob added to the notification list"});
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    ASSERT_NE(list->notifyWithNickProfileIDIdenticalTo(QStringLiteral("bob"), 3), nullptr);
    ASSERT_NE(list->notifyWithNickProfileIDIdenticalTo(QStringLiteral("bob"), 0), nullptr);

    EXPECT_EQ(run(QStringLiteral("NOTIFY -REMOVE bob dave"), connection.get()),
              (QStringList{"bob removed from notification list", "dave is not on the notification list"}));
    EXPECT_EQ(list->notifyWithNickProfileIDIdenticalTo(QStringLiteral("bob"), 3), nullptr);
    EXPECT_NE(list->notifyWithNickProfileIDIdenticalTo(QStringLiteral("bob"), 0), nullptr);

    // A new start reads the same entries back from the file.
    QRNotifyList reread(list->path());
    QStringList kept;
    for (const QRNotifyPtr& entry : reread.notifies())
        kept.append(QStringLiteral("%1 %2").arg(entry->nick()).arg(entry->profileID()));
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"Carol 3", "bob 0"}));

    // Without arguments the entries this connection's profile polls are listed.
    const QStringList listed = run(QStringLiteral("NOTIFY"), connection.get());
    EXPECT_EQ(listed.filter(QRegularExpression(QStringLiteral("^(bob|Carol)!"))).size(), 2) << listed.join(u'\n').toStdString();
}

TEST_F(IgnoreNotifyCommandsTest, ANotifyChangeTheFileDidNotTakeIsNotToldAsSaved)
{
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    run(QStringLiteral("NOTIFY carol"), connection.get());
    const QString folder = QFileInfo(list->path()).absolutePath();
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.isMounted())
        GTEST_SKIP() << readOnly.whyNot().toStdString();
    const QStringList shown = run(QStringLiteral("NOTIFY bob"), connection.get());
    const QString line = shown.filter(QStringLiteral("bob added")).join(u'\n');
    EXPECT_TRUE(line.startsWith(QStringLiteral("bob added to the notification list, but not saved (")))
        << shown.join(u'\n').toStdString();
    EXPECT_TRUE(line.contains(list->path())) << line.toStdString();
    EXPECT_EQ(list->listOfNotifyNick(), (QStringList{"carol", "bob"}));
    readOnly.release();
    // The next change writes what the earlier one could not.
    EXPECT_EQ(run(QStringLiteral("NOTIFY dave"), connection.get()), QStringList{"dave added to the notification list"});
    EXPECT_EQ(QRNotifyList(list->path()).listOfNotifyNick(), (QStringList{"carol", "bob", "dave"}));
}

} // namespace
