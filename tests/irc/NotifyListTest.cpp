// The notify list and its file: what is stored (read back by plistlib and plistutil), what is read
// (a file plistlib wrote; not a file of another version or a damaged one, which are kept aside and
// the user told), and the look-ups and removals by nick and profile. Polling is proven against
// ngircd (NotifyNgircdTest).
#include "NotificationCenter.h"
#include "PythonTools.h"
#include "QRMessage.h"
#include "QRNotifyList.h"
#include "QRServices.h"
#include "QStringPrinting.h"
#include "RefusingFolders.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Each test runs against a temporary folder of its own, and a QRNotifyList built on the path of
// Notifies.plist there loads the file in its constructor and saves after a change. The fixture
// listens to the notification centre for the life of the test, gathering what the user was told
// and how often the list changed. The tests change a list or plant a file, then compare three
// things: the list in memory, those records, and the file itself, read by a second list or by an
// independent reader. The disk test uses a file on a small disk of its own instead.
class NotifyListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The empty name and null object let this one callback receive messages and change
        // notifications alike, so it sorts them itself, by payload first and then by name.
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QString(), nullptr, [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
                // Messages posted with an object are dropped, and the return below keeps a message
                // from also being counted as a change.
                if (!n.object)
                    toldUser.append((*message)->message());
                return;
            }
            if (n.name == QRNotifyList::NotifiesDidChange)
                ++changes;
        });
    }
    // The callback captures this, so the registration must end before the fixture is destroyed.
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }

    QString path() const { return m_dir.filePath(QStringLiteral("Notifies.plist")); }
    // The files of the folder other than Notifies.plist: what was kept aside.
    QStringList keptAside() const
    {
        // QDir::Files alone leaves out folders and hidden files, so neither counts as kept aside.
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files);
        names.removeAll(QStringLiteral("Notifies.plist"));
        return names;
    }
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(path());
        // A failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file written by plistlib from a Python literal.
    void writeWithPlistlib(const QString& literal) const
    {
        // The literal is pasted into the script as Python source, while the path travels as an
        // argument and needs no quoting.
        runPython(QStringLiteral("import plistlib, sys\n"
                                 "with open(sys.argv[1], 'wb') as f:\n"
                                 "    plistlib.dump(%1, f)\n")
                      .arg(literal),
                  {path()});
    }

    QStringList toldUser;
    int changes = 0;

private:
    QTemporaryDir m_dir;
    QObject m_observer;
};

TEST_F(NotifyListTest, EveryChangeWritesTheWholeListThatOtherReadersRead)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to read the file independently";
    QRNotifyList list(path());
    list.addNotifyWithNick(QStringLiteral("pal"));
    // The umlaut, the two masks and the non-zero profile give each stored field a value that a
    // default could not produce by chance.
    list.addNotifyWithNick(QStringLiteral("K\u00e4the"), {QStringLiteral("*@good.host"), QStringLiteral("u@*")}, 7);
    list.addNotifyWithNick(QString()); // refused
    EXPECT_EQ(changes, 2);

    for (const auto& [reader, dump] : plistReaders()) {
        SCOPED_TRACE(reader);
        // The dump wraps each plist value as an object with its type under "t" and its content
        // under "v", hence the step through "v" at each level.
        const QJsonObject root = dump(path());
        ASSERT_EQ(root.value("t").toString(), QStringLiteral("dict"));
        const QJsonObject top = root.value("v").toObject();
        // QJsonObject returns its keys sorted, so the comparison does not depend on their order in
        // the file.
        EXPECT_EQ(top.keys(), (QStringList{"Notifies", "Version"}));
        EXPECT_EQ(top.value("Version").toObject().value("v").toString(), QStringLiteral("1.1"));
        const QJsonArray entries = top.value("Notifies").toObject().value("v").toArray();
        ASSERT_EQ(entries.size(), 2);
        const QJsonObject second = entries[1].toObject().value("v").toObject();
        EXPECT_EQ(second.keys(), (QStringList{"MaskList", "Nick", "ProfileID"}));
        EXPECT_EQ(second.value("Nick").toObject().value("v").toString(), QStringLiteral("K\u00e4the"));
        // The type is checked apart from the number, since a 7 stored as a string would look the
        // same in the file's text.
        EXPECT_EQ(second.value("ProfileID").toObject().value("t").toString(), QStringLiteral("int"));
        EXPECT_EQ(second.value("ProfileID").toObject().value("v").toInt(), 7);
        const QJsonArray masks = second.value("MaskList").toObject().value("v").toArray();
        ASSERT_EQ(masks.size(), 2);
        EXPECT_EQ(masks[0].toObject().value("v").toString(), QStringLiteral("*@good.host"));
        // A new entry watches every address.
        const QJsonObject first = entries[0].toObject().value("v").toObject();
        EXPECT_EQ(first.value("MaskList").toObject().value("v").toArray().size(), 1);
    }
    // The skip stands after the loop so that the checks with plistlib have already run.
    if (!hasPlistutil())
        GTEST_SKIP() << "plistutil (libplist-utils) is missing: only plistlib read the file";
}

TEST_F(NotifyListTest, AFileWrittenByPlistlibIsReadBack)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to write the file independently";
    // Only the first two entries are usable: the third has no nick and the fourth is not a
    // dictionary. Both are passed over one by one without giving up the file.
    writeWithPlistlib(QStringLiteral(
        "{'Version': '1.1', 'Notifies': [{'Nick': 'pal', 'MaskList': ['*@*'], 'ProfileID': 0},"
        " {'Nick': 'zed', 'MaskList': [], 'ProfileID': 7}, {'MaskList': ['x']}, 'junk']}"));
    QRNotifyList list(path());
    EXPECT_EQ(list.listOfNotifyNick(), (QStringList{"pal", "zed"}));
    // The look-up ignores case and finds the entry of profile 7 although no profile is passed.
    ASSERT_NE(list.notifyWithNick(QStringLiteral("ZED")), nullptr);
    EXPECT_EQ(list.notifyWithNick(QStringLiteral("ZED"))->profileID(), 7);
    // A stored empty mask list stays empty and is not replaced by the *@* a new entry gets.
    EXPECT_TRUE(list.notifyWithNick(QStringLiteral("zed"))->maskList().isEmpty());
    EXPECT_TRUE(keptAside().isEmpty());
    EXPECT_TRUE(toldUser.isEmpty());
}

TEST_F(NotifyListTest, AFileThatCannotBeTakenIsKeptAsideAndTheUserTold)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"damaged", QByteArrayLiteral("<?xml version=\"1.0\"?><plist><dict><key>Notif")},
        {"older version",
         QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>Version</key><string>1.0</string><key>Notifies</key><array><dict><key>Nick</key>"
                           "<string>old</string></dict></array></dict></plist>")},
        {"not a list", QByteArrayLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files kept by the previous case are removed first, otherwise the count of one below
        // would fail from the second case on.
        for (const QString& name : keptAside())
            QFile::remove(QDir(QFileInfo(path()).path()).filePath(name));
        toldUser.clear();
        writeFile(c.bytes);
        // Loading, setting the file aside and telling the user have all happened once the
        // constructor returns.
        QRNotifyList list(path());
        EXPECT_TRUE(list.notifies().isEmpty());
        ASSERT_EQ(keptAside().size(), 1);
        EXPECT_TRUE(keptAside()[0].startsWith(QLatin1String("Notifies.plist.damaged-")));
        ASSERT_EQ(toldUser.size(), 1);
        EXPECT_TRUE(toldUser[0].contains(keptAside()[0])) << toldUser[0].toStdString();
        // The kept file holds what was there; the list saves anew beside it.
        QFile kept(QDir(QFileInfo(path()).path()).filePath(keptAside()[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        list.addNotifyWithNick(QStringLiteral("new"));
        // A second list on the same path reads the disk, so this proves the save. In the older
        // version case it also shows that "old" was not carried over.
        EXPECT_EQ(QRNotifyList(path()).listOfNotifyNick(), QStringList{"new"});
    }
}

TEST_F(NotifyListTest, AFullDiskKeepsTheFileAndTheListAndTellsTheUserOnce)
{
    FullDisk disk;
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString file = QDir(disk.path()).filePath(QStringLiteral("Notifies.plist"));
    QRNotifyList list(file);
    list.addNotifyWithNick(QStringLiteral("alice"));
    // The baseline is taken after a save that worked, so the file already holds alice.
    const QByteArray before = readFile(file);
    ASSERT_TRUE(disk.fill());
    toldUser.clear();
    list.addNotifyWithNick(QStringLiteral("bob"));
    list.addNotifyWithNick(QStringLiteral("carol"));
    // Unchanged bytes mean that a failed save neither truncates nor half overwrites the last good
    // file.
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(list.listOfNotifyNick(), (QStringList{"alice", "bob", "carol"}));
    EXPECT_FALSE(list.saveProblem().isEmpty());
    // Told once, with the file and the reason, though both changes failed.
    ASSERT_EQ(toldUser.size(), 1) << toldUser.join(u'\n').toStdString();
    EXPECT_TRUE(toldUser[0].contains(file)) << toldUser[0].toStdString();
    // The expected reason comes from the same C library call, so the check does not depend on the
    // system's language.
    EXPECT_TRUE(toldUser[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << toldUser[0].toStdString();

    disk.makeRoom();
    // A save writes the whole list, so this one change also brings bob and carol to disk, whose
    // own saves had failed.
    list.removeNotifyWithNick(QStringLiteral("alice"), 0);
    EXPECT_TRUE(list.saveProblem().isEmpty());
    EXPECT_EQ(QRNotifyList(file).listOfNotifyNick(), (QStringList{"bob", "carol"}));
}

TEST_F(NotifyListTest, RemovalsAndLookUpsFollowTheProfile)
{
    QRNotifyList list(path());
    list.addNotifyWithNick(QStringLiteral("pal"), {}, 0);
    list.addNotifyWithNick(QStringLiteral("PAL"), {}, 7);
    list.addNotifyWithNick(QStringLiteral("pal"), {}, 8);
    list.addNotifyWithNick(QStringLiteral("zed"), {}, 7);
    // An entry of profile 0 counts for every profile asked for here: 7 yields pal of 0, PAL of 7
    // and zed of 7, while 9 yields only pal of 0.
    EXPECT_EQ(list.notifiesForProfileID(7).size(), 3);
    EXPECT_EQ(list.notifiesForProfileID(9).size(), 1);
    // The entry of profile 0 also answers for profile 8, and it stands before the entry that
    // belongs to 8. The IdenticalTo look-up takes the exact profile only, so 9 finds nothing.
    EXPECT_EQ(list.notifyWithNick(QStringLiteral("Pal"), 8)->profileID(), 0);
    EXPECT_EQ(list.notifyWithNickProfileIDIdenticalTo(QStringLiteral("Pal"), 8)->profileID(), 8);
    EXPECT_EQ(list.notifyWithNickProfileIDIdenticalTo(QStringLiteral("pal"), 9), nullptr);

    list.removeNotifyWithNickProfileIDIdenticalTo(QStringLiteral("pal"), 7);
    EXPECT_EQ(list.listOfNotifyNick(), (QStringList{"pal", "pal", "zed"}));
    // This form removes both remaining entries, the one of profile 0 and the one of 8, where the
    // IdenticalTo form above took just the one of 7.
    list.removeNotifyWithNick(QStringLiteral("PAL"), 8);
    EXPECT_EQ(list.listOfNotifyNick(), QStringList{"zed"});
    // Inserting past the end changes nothing.
    list.insertNotify(std::make_shared<QRNotify>(QStringLiteral("far")), 5);
    // The list holds one entry at this point, so index 5 was refused while index 0 puts the new
    // entry before zed.
    list.insertNotify(std::make_shared<QRNotify>(QStringLiteral("first")), 0);
    EXPECT_EQ(QRNotifyList(path()).listOfNotifyNick(), (QStringList{"first", "zed"}));
}

TEST_F(NotifyListTest, TheSheetOpensThroughTheRegisteredOpenerOnly)
{
    struct Opener : QRNotifySheetOpener {
        void openNotifySheet(QRNotifyList* list, const QRNotifyPtr& entry) override { opened.append({list, entry}); }
        QList<std::pair<QRNotifyList*, QRNotifyPtr>> opened;
    } opener;
    QRNotifyList list(path());
    const QRNotifyPtr pal = list.addNotifyWithNick(QStringLiteral("pal"));
    // Without windows (no opener registered) nothing opens.
    EXPECT_FALSE(list.newNotify());
    EXPECT_FALSE(list.editNotify(pal));

    QRServices::set<QRNotifySheetOpener>(&opener);
    EXPECT_TRUE(list.newNotify());
    EXPECT_TRUE(list.editNotify(pal));
    // An entry that is not in the list is not opened.
    EXPECT_FALSE(list.editNotify(std::make_shared<QRNotify>(QStringLiteral("stranger"))));
    EXPECT_FALSE(list.editNotify(nullptr));
    // The registered opener is a local object, so it is withdrawn before the ASSERT below can
    // leave the test early.
    QRServices::set<QRNotifySheetOpener>(nullptr);
    ASSERT_EQ(opener.opened.size(), 2);
    // A null entry asks the sheet for a new notify; editing hands over the very entry held by the
    // list.
    EXPECT_EQ(opener.opened[0], std::make_pair(&list, QRNotifyPtr()));
    EXPECT_EQ(opener.opened[1], std::make_pair(&list, pal));
}

TEST_F(NotifyListTest, AnEntryCountsOnLineOnlyWhereItsMasksMatch)
{
    QRNotify entry(QStringLiteral("pal"));
    EXPECT_EQ(entry.maskList(), QStringList{"*@*"});
    EXPECT_EQ(entry.userHost(), QStringLiteral("*@*"));
    entry.setMaskList({QStringLiteral("*@good.host")});
    EXPECT_TRUE(entry.maskMatches(QStringLiteral("u@GOOD.host")));
    EXPECT_FALSE(entry.maskMatches(QStringLiteral("u@evil.host")));
    // An empty mask list matches any address, so the host refused just above is now accepted.
    entry.setMaskList({});
    EXPECT_TRUE(entry.maskMatches(QStringLiteral("u@evil.host")));
    // A null nick is ignored and the old one stays, while the null address reads back as *@*.
    entry.setNick(QString());
    entry.setUserHost(QString());
    EXPECT_EQ(entry.nick(), QStringLiteral("pal"));
    EXPECT_EQ(entry.userHost(), QStringLiteral("*@*"));
    EXPECT_EQ(QRNotify().nick(), QStringLiteral("<no nick>"));
}

} // namespace
