// The preference store against real readers and writers of property lists: python3's plistlib
// and libplist's plistutil read what we write, and we read what plistlib writes.
#include "PythonTools.h"
#include "UserDefaults.h"

#include "SysLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs work on a thread of its own that, like any user but root, cannot read, write or rename
// past permission bits: the capabilities that let root do so are dropped from that thread alone
// (capabilities are per thread), so the rest of the process keeps them. Answers false when they
// could not be dropped; work has not run then.
bool onThreadWithoutPermissionOverride(const std::function<void()>& work)
{
    // Written by the helper thread and read here after join(), which orders the two accesses, so a
    // plain bool is enough.
    bool dropped = false;
    std::thread thread([&] {
        // A pid of 0 names the calling thread, so the drop has to happen inside the lambda and not
        // before the thread starts.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        // Reads the present sets first, so that the capset below writes them back unchanged but
        // for the cleared bits.
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        // Each capability is one bit in an array of 32-bit words. CAP_DAC_OVERRIDE is 1, so it is
        // bit 0x2 of word 0. Only the effective set is cleared, because that is the one the kernel
        // consults for permission checks.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        // Set before work runs, so true means that work was started, whatever it found; callers
        // report their own findings through captured variables.
        dropped = true;
        work();
    });
    // work and the lambda use references to locals of this function and its caller, so the thread
    // must end before either returns.
    thread.join();
    return dropped;
}


// Searches the PATH; an empty result means not found. Tests use this to skip themselves where a
// tool is not installed.
bool hasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Gives each test a fresh temporary folder, a path for the preference file inside it and a list of
// the messages logged meanwhile. googletest builds a new fixture object for each test, so neither
// files nor messages pass from one to the next.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a path
        // in a folder that was not made.
        ASSERT_TRUE(m_dir.isValid());
        // The subfolder does not exist yet: a test either makes it through writeFile() or leaves
        // that to the store.
        m_path = m_dir.filePath(QStringLiteral("Quor/Preferences.plist"));
        // The sink holds a pointer to this fixture, which is why TearDown() has to take it out
        // before the fixture is destroyed.
        SysLog::setSinkForTesting([this](const QString& message) { m_log.append(message); });
    }
    void TearDown() override { SysLog::setSinkForTesting({}); }

    // Replaces the preference file, making its folder if needed. The bytes are flushed when the
    // local QFile closes at the end, so a store made after the call sees them. The assertion ends
    // only this helper, not the test that called it.
    void writeFile(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Answers bare file names without their folder, so a caller that opens one must put the folder
    // in front. A missing folder gives an empty list.
    QStringList damagedCopies() const
    {
        return QDir(QFileInfo(m_path).absolutePath())
            .entryList({QStringLiteral("Preferences.plist.damaged-*")}, QDir::Files);
    }

    // Removes the folder with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
    QStringList m_log;
};

TEST_F(UserDefaultsTest, StoredValueWinsOverRegisteredDefaultAndMissingKeyReadsTheDefault)
{
    UserDefaults store(m_path);
    store.registerDefaults({{QStringLiteral("A"), 1}, {QStringLiteral("B"), QStringLiteral("two")}});
    store.setObject(qlonglong(5), QStringLiteral("A"));
    EXPECT_EQ(store.objectForKey(QStringLiteral("A")).toLongLong(), 5);
    EXPECT_EQ(store.objectForKey(QStringLiteral("B")).toString(), QStringLiteral("two"));
    EXPECT_FALSE(store.objectForKey(QStringLiteral("C")).isValid());
    // Removing the stored 5 uncovers the registered 1 again; it does not make the key unknown, as
    // "C" is.
    store.removeObjectForKey(QStringLiteral("A"));
    EXPECT_EQ(store.objectForKey(QStringLiteral("A")).toInt(), 1);
    // Registered defaults never reach the file.
    ASSERT_TRUE(store.synchronize());
    // A second store on the same path knows only what the file gives it, since defaults are
    // registered per store.
    UserDefaults reread(m_path);
    EXPECT_TRUE(reread.persistentValues().isEmpty());
}

TEST_F(UserDefaultsTest, WritesAnXmlPropertyListThatPlistlibAndPlistutilReadWithItsTypes)
{
    if (!hasTool("python3") || !hasTool("plistutil"))
        GTEST_SKIP() << "python3 and plistutil are needed to read the file independently";
    UserDefaults store(m_path);
    store.setObject(true, QStringLiteral("Flag"));
    store.setObject(qlonglong(5000), QStringLiteral("Lines"));
    store.setObject(0.25, QStringLiteral("Real"));
    store.setObject(QStringLiteral("0.500000"), QStringLiteral("Text"));
    // 0xfc and 0xdf do not form valid UTF-8 here, so these bytes survive only if they are written
    // as data and not as text.
    store.setObject(QByteArray("Tsch\xfc\xdf"), QStringLiteral("Data"));
    store.setObject(QVariantList{QVariantMap{{QStringLiteral("ConnectionID"), qlonglong(7)}}},
                    QStringLiteral("List"));
    ASSERT_TRUE(store.synchronize());

    // Written whole, with its folder, readable by the user only: profiles hold passwords.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &info), 0);
    // The mask drops the file type bits, which st_mode carries as well; 0600 is read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // In this dump each value is an object with its type under "t" and its content under "v", so
    // types can be checked apart from values.
    const QJsonObject root = plistlibDump(m_path);
    ASSERT_EQ(root.value(QStringLiteral("t")).toString(), QStringLiteral("dict"));
    const QJsonObject dict = root.value(QStringLiteral("v")).toObject();
    // A key that is absent yields an empty string, so it shows up as a failed comparison.
    const auto tagOf = [&dict](const char* key) {
        return dict.value(QLatin1String(key)).toObject().value(QStringLiteral("t")).toString();
    };
    EXPECT_EQ(tagOf("Flag"), QStringLiteral("bool"));
    EXPECT_EQ(tagOf("Lines"), QStringLiteral("int"));
    EXPECT_EQ(tagOf("Real"), QStringLiteral("real"));
    // Text that looks like a number must stay text and not come back as a real.
    EXPECT_EQ(tagOf("Text"), QStringLiteral("string"));
    EXPECT_EQ(tagOf("Data"), QStringLiteral("data"));
    // Data is dumped as hex: "Tsch" is 54 73 63 68, followed by the two bytes fc and df.
    EXPECT_EQ(dict.value(QStringLiteral("Data")).toObject().value(QStringLiteral("v")).toString(),
              QStringLiteral("54736368fcdf"));
    EXPECT_EQ(tagOf("List"), QStringLiteral("array"));

    QProcess plistutil;
    // Has the second reader parse the file and print it again, so the checks below look at what
    // plistutil understood and not at our own bytes.
    plistutil.start(QStringLiteral("plistutil"),
                    {QStringLiteral("-i"), m_path, QStringLiteral("-f"), QStringLiteral("xml")});
    plistutil.waitForFinished(30000);
    ASSERT_EQ(plistutil.exitCode(), 0);
    const QString xml = QString::fromUtf8(plistutil.readAllStandardOutput());
    EXPECT_TRUE(xml.contains(QStringLiteral("<key>Flag</key>\n\t<true/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<integer>5000</integer>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<string>0.500000</string>")));
}

TEST_F(UserDefaultsTest, ReadsAFileWrittenByPlistlib)
{
    if (!hasTool("python3"))
        GTEST_SKIP() << "python3 is needed to write the file";
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    bool written = false;
    // The path goes in as an argument, so it needs no quoting inside the script. The doubled
    // backslash reaches Python as \xe9 within a bytes literal, which makes the single byte 0xe9.
    runPython(QStringLiteral(
        "import plistlib, sys\n"
        "d = {'ShowPing': False, 'FloodRate': 7, 'SoundVolume': 0.75, 'TimeFormat': '%T',\n"
        "     'DefaultQuitMessage': b'Bye \\xe9', 'Channels': [{'Name': '#a'}],\n"
        "     'Table': {'AscendingOrder': True}}\n"
        "with open(sys.argv[1], 'wb') as f: plistlib.dump(d, f)\n"), {m_path}, &written);
    ASSERT_TRUE(written);
    UserDefaults store(m_path);
    EXPECT_EQ(store.boolForKey(QStringLiteral("ShowPing")), false);
    EXPECT_EQ(store.integerForKey(QStringLiteral("FloodRate")), 7);
    // 0.75 has an exact binary form, so an exact comparison is sound.
    EXPECT_EQ(store.doubleForKey(QStringLiteral("SoundVolume")), 0.75);
    EXPECT_EQ(store.stringForKey(QStringLiteral("TimeFormat")), QStringLiteral("%T"));
    EXPECT_EQ(store.objectForKey(QStringLiteral("DefaultQuitMessage")).toByteArray(), QByteArray("Bye \xe9"));
    const QVariantList channels = store.objectForKey(QStringLiteral("Channels")).toList();
    ASSERT_EQ(channels.size(), 1);
    EXPECT_EQ(channels.first().toMap().value(QStringLiteral("Name")).toString(), QStringLiteral("#a"));
    // A file that reads well must log nothing; on failure the messages are printed.
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join(QLatin1Char('\n')).toStdString();
}

// Registering a default does not count as a change: synchronize() succeeds, yet no file appears.
TEST_F(UserDefaultsTest, SynchronizeWithoutChangesDoesNotWrite)
{
    UserDefaults store(m_path);
    store.registerDefaults({{QStringLiteral("A"), 1}});
    ASSERT_TRUE(store.synchronize());
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

// A file we cannot read is the user's data all the same: it is moved aside, never written over.
TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndTheDefaultsAreUsed)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The first case needs its explicit length of 21 because it begins with a zero byte; without
    // it the array would end there and repeat the empty file case. The last case is well-formed
    // XML whose top value is not a dictionary.
    const std::vector<Case> cases = {
        {"garbage", QByteArray("\x00\x01not a plist at all\xff", 21)},
        {"empty file", QByteArray()},
        {"truncated XML", QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>A</key>")},
        {"an array at the top", QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><array/></plist>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the copy kept by the previous case, so that exactly one is expected each
        // time.
        QDir(QFileInfo(m_path).absolutePath()).removeRecursively();
        m_log.clear();
        writeFile(c.bytes);

        UserDefaults store(m_path);
        store.registerDefaults({{QStringLiteral("A"), 1}});
        EXPECT_EQ(store.integerForKey(QStringLiteral("A")), 1);
        const QStringList copies = damagedCopies();
        // Fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(copies.size(), 1);
        ASSERT_EQ(m_log.size(), 1);
        EXPECT_TRUE(m_log.first().contains(copies.first()));
        // The same words for the window to show the user.
        EXPECT_EQ(store.loadProblem(), m_log.first());

        // Saving must work again once the damaged file is out of the way, and must leave the copy
        // byte for byte as it was.
        store.setObject(qlonglong(2), QStringLiteral("A"));
        ASSERT_TRUE(store.synchronize());
        QFile kept(QFileInfo(m_path).absolutePath() + QLatin1Char('/') + copies.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        // No default is registered on this store, so the 2 can only come from the file.
        EXPECT_EQ(UserDefaults(m_path).integerForKey(QStringLiteral("A")), 2);
    }
}

TEST_F(UserDefaultsTest, DamagedFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    writeFile("damaged");
    const QString folder = QFileInfo(m_path).absolutePath();
    // Renaming or creating a file needs write permission on its folder, not on the file, so taking
    // that away blocks the move while the file stays readable.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool folderRefusesNames = false;
    // Made on the restricted thread but used after it has ended, hence held outside the lambda.
    std::unique_ptr<UserDefaults> store;
    const bool ran = onThreadWithoutPermissionOverride([&] {
        // Tries to create a file to see whether the folder really refuses; without this check a
        // store that could move the file would look like a failure.
        folderRefusesNames = !QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
        if (folderRefusesNames)
            store = std::make_unique<UserDefaults>(m_path);
    });
    // From here on nothing but the store itself keeps the file from being written over.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!ran || !folderRefusesNames)
        GTEST_SKIP() << "a read-only folder cannot be set up here: permission checks cannot be "
                        "turned on for a thread of this process";
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->isWriteBlocked());
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log.first().contains(QStringLiteral("could not be moved aside")));
    store->setObject(qlonglong(2), QStringLiteral("A"));
    // The folder is writable again by now, so a refusal here comes from the block the store set
    // when it loaded.
    EXPECT_FALSE(store->synchronize());
    EXPECT_TRUE(damagedCopies().isEmpty());
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("damaged"));
}

// A file this user may not read (left by another account, say) holds settings all the same: it
// is kept aside like a damaged one, the defaults are used, and its bytes are never written over.
TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideAndTheDefaultsAreUsed)
{
    // A valid list with A as 5, so reading 1 below proves that the default was used and the
    // content was not.
    const QByteArray bytes("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>A</key>"
                           "<integer>5</integer></dict></plist>\n");
    writeFile(bytes);
    // No permission bits at all, not even for the owner.
    ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::Permissions()));
    bool unreadable = false;
    std::unique_ptr<UserDefaults> store;
    const bool ran = onThreadWithoutPermissionOverride([&] {
        unreadable = !QFile(m_path).open(QIODevice::ReadOnly);
        if (unreadable)
            store = std::make_unique<UserDefaults>(m_path);
    });
    if (!ran || !unreadable)
        GTEST_SKIP() << "an unreadable file cannot be set up here: permission checks cannot be "
                        "turned on for a thread of this process";
    ASSERT_NE(store, nullptr);
    store->registerDefaults({{QStringLiteral("A"), 1}});
    EXPECT_EQ(store->integerForKey(QStringLiteral("A")), 1);
    // The folder is still writable, so the file could be moved and saving stays allowed, unlike in
    // the test above.
    EXPECT_FALSE(store->isWriteBlocked());
    const QStringList copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log.first().contains(copies.first()));

    store->setObject(qlonglong(2), QStringLiteral("A"));
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(UserDefaults(m_path).integerForKey(QStringLiteral("A")), 2);
    QFile kept(QFileInfo(m_path).absolutePath() + QLatin1Char('/') + copies.first());
    // A rename keeps the permission bits, so the copy has to be made readable before its bytes can
    // be compared.
    ASSERT_TRUE(kept.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
}

TEST_F(UserDefaultsTest, ValueWithoutPropertyListFormIsRefusedAloneAndOthersStillWrite)
{
    UserDefaults store(m_path);
    // The length of 10 carries the string past its zero character (3 + 1 + 6); without it only
    // "nul" would be stored, which is a valid value. XML cannot hold a zero character.
    EXPECT_FALSE(store.setObject(QString::fromUtf16(u"nul\0inside", 10), QStringLiteral("Bad")));
    EXPECT_TRUE(store.setObject(QStringLiteral("fine"), QStringLiteral("Good")));
    EXPECT_TRUE(store.synchronize());
    UserDefaults reread(m_path);
    EXPECT_EQ(reread.stringForKey(QStringLiteral("Good")), QStringLiteral("fine"));
    EXPECT_FALSE(reread.hasPersistentValue(QStringLiteral("Bad")));
    // The refusal is the one message; the good value and the save add none.
    EXPECT_EQ(m_log.size(), 1);
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndKeptForTheNextAttempt)
{
    // A plain file where the folder should be: the folder cannot be made.
    QFile blocker(m_dir.filePath(QStringLiteral("Quor")));
    // Opening for writing creates the empty file that blocks the folder's name.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults store(m_path);
    store.setObject(qlonglong(3), QStringLiteral("A"));
    QString error;
    EXPECT_FALSE(store.synchronize(&error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_FALSE(m_log.isEmpty());
    ASSERT_TRUE(blocker.remove());
    // Nothing is set between the two attempts, so this one writes 3 only if the failed attempt
    // left the change pending.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(m_path).integerForKey(QStringLiteral("A")), 3);
}

TEST_F(UserDefaultsTest, TolerantConversions)
{
    // One input with the result expected from each conversion; nullopt means that the value has no
    // such form, which is not the same as false, 0 or an empty string.
    struct Case {
        QVariant value;
        std::optional<bool> asBool;
        std::optional<qlonglong> asInteger;
        std::optional<double> asReal;
        std::optional<QString> asString;
    };
    // Reals are cut towards zero, so 2.75 gives 2. The text "0.500000" is false and 0 as an
    // integer though its real is 0.5. Spaces are ignored for numbers but kept in the string. 1e300
    // is true but beyond the range of qlonglong, so it has no integer.
    const std::vector<Case> cases = {
        {true, true, 1, 1.0, std::nullopt},
        {qlonglong(0), false, 0, 0.0, QStringLiteral("0")},
        {qlonglong(-3), true, -3, -3.0, QStringLiteral("-3")},
        {2.75, true, 2, 2.75, QStringLiteral("2.75")},
        {QStringLiteral("1"), true, 1, 1.0, QStringLiteral("1")},
        {QStringLiteral("YES"), true, std::nullopt, std::nullopt, QStringLiteral("YES")},
        {QStringLiteral("no"), false, std::nullopt, std::nullopt, QStringLiteral("no")},
        {QStringLiteral(" 75 "), true, 75, 75.0, QStringLiteral(" 75 ")},
        {QStringLiteral("0.500000"), false, 0, 0.5, QStringLiteral("0.500000")},
        {QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("abc")},
        {QStringLiteral("inf"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("inf")},
        {1e300, true, std::nullopt, 1e300, QStringLiteral("1e+300")},
        {QVariantMap(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QByteArray("1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QVariant(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the type too, since the integer 1 and the text "1" print alike. An invalid
        // QVariant has a null type name, which must not be appended to a std::string.
        SCOPED_TRACE(c.value.toString().toStdString() + " of type "
                     + (c.value.isValid() ? c.value.typeName() : "invalid"));
        EXPECT_EQ(UserDefaults::toBool(c.value), c.asBool);
        EXPECT_EQ(UserDefaults::toInteger(c.value), c.asInteger);
        EXPECT_EQ(UserDefaults::toReal(c.value), c.asReal);
        EXPECT_EQ(UserDefaults::toString(c.value), c.asString);
    }
}

// Connection threads read while the main thread writes and saves; under the sanitizers a missing
// lock shows up here.
TEST_F(UserDefaultsTest, ReadsAndWritesFromSeveralThreads)
{
    UserDefaults store(m_path);
    store.registerDefaults({{QStringLiteral("Lines"), 1}});
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&store, &stop] {
            // The value read is of no interest; the loop only keeps reads going while the main
            // thread writes.
            while (!stop.load())
                (void)store.integerForKey(QStringLiteral("Lines"));
        });
    }
    for (int i = 0; i < 50; ++i) {
        store.setObject(qlonglong(i), QStringLiteral("Lines"));
        ASSERT_TRUE(store.synchronize());
    }
    // The readers hold references to store and stop, so they must be joined before those go out of
    // scope.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    // The loop ends with i at 49, and each round was saved, so the file must hold the last one.
    EXPECT_EQ(UserDefaults(m_path).integerForKey(QStringLiteral("Lines")), 49);
}

} // namespace
