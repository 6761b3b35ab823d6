// The DCC activity window on the offscreen platform, with real transfers on loopback: rows appear
// when a transfer starts and are marked finished when it ends, the update timer runs only while a
// row is live, the entries file is read back by Python's plistlib and by a new window, an
// interrupted receive is kept as incomplete with its partial size, and a damaged file is kept
// aside.
#include "DCCStatusEntry.h"
#include "DCCStatusMonitor.h"
#include "PythonTools.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The expected strings pin the rounding and the unit limits of two static formatters, so a change
// to either shows up here as changed window text. No monitor, file or transfer is involved.
TEST(DCCStatusEntryTest, SizesAndTimesReadAsTheWindowShowsThem)
{
    // A size moves to the next unit when it is above 1024 of the current one, not when it reaches
    // it: 1024 stays in bytes, while 1025 / 1024 reads as 1.0 KB. Megabytes are not left at 5 GiB,
    // which reads as 5120.0 MB.
    const std::pair<quint64, const char*> sizes[] = {
        {0, "0.0 bytes"},          {1024, "1024.0 bytes"}, {1025, "1.0 KB"},
        {1048576, "1024.0 KB"},    {1048577, "1.0 MB"},    {5ull << 30, "5120.0 MB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(DCCStatusEntry::stringForSize(bytes), QString::fromLatin1(text)) << bytes;
    // Two units are shown at most and the rest is dropped: 7322 is 2 hours, 2 minutes and 2
    // seconds, and the seconds go. Each unit takes its own singular, and a zero second unit is
    // still written, as in 120. Below a minute the seconds stand alone.
    const std::pair<qint64, const char*> times[] = {
        {3600, "1 hour and 0 minutes"}, {7322, "2 hours and 2 minutes"}, {61, "1 minute and 1 second"},
        {120, "2 minutes and 0 seconds"}, {59, "59 seconds"},          {1, "1 second"},
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(DCCStatusEntry::stringForTimeLeft(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(DCCStatusEntryTest, ProgressPastFourGibibytesNeverJumpsBack)
{
    // 5 GiB does not fit in 32 bits, so arithmetic in a narrower type would wrap part of the way
    // and make the percentage fall.
    const quint64 size = 5ull << 30;
    int last = 0;
    // A step is 80 MiB and divides the size exactly, so the loop ends on done == size and checks
    // the full value too.
    for (quint64 done = 0; done <= size; done += size / 64) {
        const int percent = DCCStatusEntry::progressPercent(done, size);
        EXPECT_GE(percent, last) << done;
        last = percent;
    }
    // Dividing before multiplying is exact here: 5368709120 / 10 * 9 is 4831838208, which is 90
    // percent with no rounding.
    EXPECT_EQ(DCCStatusEntry::progressPercent(size / 10 * 9, size), 90);
    EXPECT_EQ(DCCStatusEntry::progressPercent(size, size), 100);
    // A size of zero must give 0 percent instead of a division by zero.
    EXPECT_EQ(DCCStatusEntry::progressPercent(1, 0), 0);
}

// Icons are compared as rendered pixels, because two QIcon objects cannot be compared for what
// they look like. Each row's picture is checked against those of all rows before it, which covers
// every pair once.
TEST(DCCStatusEntryTest, EachFileTypeHasItsOwnIcon)
{
    QTemporaryDir folder;
    const QString sent = folder.filePath(QStringLiteral("script.sh"));
    {
        // The inner scope closes the file, so the script's text is on disk before the icon is
        // looked up. A sent row may be judged by that content.
        QFile file(sent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho hello\n");
    }
    // Received rows go by the name's extension, a sent one by the file itself.
    const struct {
        // The paths under /nowhere do not exist, which is enough for received rows. The last row
        // needs the real file made above.
        QString path;
        bool sending;
    } rows[] = {
        {QStringLiteral("/nowhere/notes.txt"), false},  {QStringLiteral("/nowhere/photo.png"), false},
        {QStringLiteral("/nowhere/song.ogg"), false},   {QStringLiteral("/nowhere/data.bin"), false},
        {sent, true},
    };
    QList<QImage> pictures;
    for (const auto& row : rows) {
        // The row is built from the same keys that the entries file holds, marked completed, so no
        // transfer has to stand behind it.
        DCCStatusEntry entry(QVariantMap{{QStringLiteral("QRFilePath"), row.path},
                                         {QStringLiteral("QRRemoteNickName"), QStringLiteral("bob")},
                                         {QStringLiteral("QRFileSize"), 10},
                                         {QStringLiteral("QRSending"), row.sending},
                                         {QStringLiteral("QRTransferCompleted"), true}});
        ASSERT_FALSE(entry.fileIcon().isNull()) << row.path.toStdString();
        const QImage picture = entry.fileIcon().pixmap(32, 32).toImage();
        // Pictures are appended in row order, so index i names the same row in both lists and the
        // message can tell which two look alike.
        for (qsizetype i = 0; i < pictures.size(); ++i)
            EXPECT_NE(picture, pictures.at(i)) << row.path.toStdString() << " looks like " << rows[i].path.toStdString();
        pictures << picture;
    }
}

// A sender that listens, sends count bytes and leaves.
const char* const SenderScript = R"PY(
import socket, sys
count = int(sys.argv[1])
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
peer, _ = server.accept()
peer.sendall(b"Q" * count)
peer.close()
)PY";

// An independent reader checks the saved format: plistlib parses the file and JSON carries the
// result back to Qt. A value with no JSON form, such as a plist date, makes the script fail and
// the read count as an error.
const char* const ReadPlist = R"PY(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f:
    print(json.dumps(plistlib.load(f)))
)PY";

// Each test gets its own temporary folder and transfer controller, and makes its monitors itself
// on entriesPath(). Because folder is declared before dcc, it is destroyed after it, so the
// directory still exists while the controller shuts down.
class DCCStatusMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QuorConnectionController::sharedConnectionController();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        // The preferences object is shared by the process, so these values are set again before
        // each test. Automatic acceptance lets a receive start with nobody to answer a prompt, and
        // the other settings keep the test from opening the received file or the activity window.
        preferences->setAutoAcceptDCCRecv(true);
        preferences->setDCCAutoReceiveOperation(0);
        preferences->setDCCOpenReceivedFile(false);
        preferences->setOpenDCCVisor(false);
        dcc.registerShared();
        ASSERT_TRUE(QDir().mkpath(inbox()));
    }
    // Transfers a test left running are ended here, while the fixture's members still exist.
    void TearDown() override { dcc.closeAllAndWait(); }

    QString inbox() const { return folder.filePath(QStringLiteral("inbox")); }
    QString entriesPath() const { return folder.filePath(QStringLiteral("dccentries.plist")); }

    // A receive of name from "peer" that connects to port, or listens when port is 0.
    std::shared_ptr<QRDCCSend> receive(const QString& name, quint64 size, int port = 0)
    {
        QRDCCTransferRequest request;
        request.nickname = QStringLiteral("me");
        request.ipAddress = QStringLiteral("127.0.0.1");
        request.remoteNickname = QStringLiteral("peer");
        request.remoteIPAddress = QStringLiteral("127.0.0.1");
        // A binding address is given for a listening receive, where port is 0. A connecting one
        // leaves it empty and uses the remote address with the port.
        request.bindingAddress = port == 0 ? QStringLiteral("127.0.0.1") : QString();
        request.port = port;
        request.file = QDir(inbox()).filePath(name);
        request.fileSize = size;
        request.negotiation = false;
        request.passive = port == 0;
        request.usesForSend = false;
        QString error;
        EXPECT_TRUE(dcc.runTransfer(request, &error)) << error.toStdString();
        std::shared_ptr<QRDCCSend> transfer;
        // runTransfer reports success but does not hand back the transfer, so it is searched for
        // by file name in the controller's list. Names must therefore differ between transfers
        // that run together. The wait's result is not checked here: if nothing is found the
        // pointer stays null, and callers must test it.
        waitUntil([&] {
            for (const std::shared_ptr<QRDCCSend>& running : dcc.transfers())
                if (running->fileName() == name)
                    transfer = running;
            // A listening transfer is awaited until its socket really listens, so a caller may
            // close it or look at its row in a settled state.
            return transfer && (port != 0 || transfer->isListen());
        });
        return transfer;
    }

    // Reads what is on disk at this moment and saves nothing first. A failed read also ends as an
    // empty array, so the check on ok is what tells it from a list that is truly empty.
    QJsonArray readWithPlistlib()
    {
        bool ok = false;
        const QByteArray json = runPython(QString::fromUtf8(ReadPlist), {entriesPath()}, &ok);
        EXPECT_TRUE(ok) << json.toStdString();
        return QJsonDocument::fromJson(json).array();
    }

    QTemporaryDir folder;
    QRDCCController dcc;
};

TEST_F(DCCStatusMonitorTest, TheTimerRunsOnlyWhileATransferIsLive)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    DCCStatusMonitor monitor(entriesPath());
    EXPECT_FALSE(monitor.timerIsActive());
    // Nobody connects to these two listening receives, so they stay live until the test closes
    // them. That gives it control over when each row ends.
    std::shared_ptr<QRDCCSend> first = receive(QStringLiteral("first.bin"), 1000);
    std::shared_ptr<QRDCCSend> second = receive(QStringLiteral("second.bin"), 2000);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] { return monitor.entries().size() == 2; }));
    EXPECT_TRUE(monitor.timerIsActive());
    DCCStatusEntry* row = monitor.entries().first();
    EXPECT_EQ(row->title(), QStringLiteral("first.bin from peer"));
    EXPECT_EQ(row->height(), DCCStatusEntry::LiveHeight);
    // The text is awaited because it may be filled in after the row appears. Just the start is
    // compared, up to the opening bracket, since what follows can vary.
    ASSERT_TRUE(waitUntil([&] { return row->subTitle().startsWith(QStringLiteral("Wait for the connection (")); }, 5000))
        << row->subTitle().toStdString();

    // Only live rows: the file holds an empty list.
    ASSERT_TRUE(monitor.saveEntries());
    EXPECT_EQ(readWithPlistlib(), QJsonArray());

    // One ends: the other keeps the timer; the last one stops it.
    first->closeConnection();
    // A row counts as finished once it has let go of its connection, so that is the condition
    // polled before the timer and the row height are checked.
    ASSERT_TRUE(waitUntil([&] { return !monitor.entries().first()->dccConnection(); }));
    EXPECT_TRUE(monitor.timerIsActive());
    EXPECT_EQ(monitor.entries().first()->height(), DCCStatusEntry::FinishedHeight);
    second->closeConnection();
    ASSERT_TRUE(waitUntil([&] { return !monitor.entries().last()->dccConnection(); }));
    EXPECT_FALSE(monitor.timerIsActive());
    // The rows let the transfers go: only this test holds them now.
    EXPECT_EQ(first.use_count(), 1);
    // No save is asked for after the transfers end. The last explicit save wrote an empty list, so
    // two entries here prove that finishing a row writes the file.
    EXPECT_EQ(readWithPlistlib().size(), 2);
}

TEST_F(DCCStatusMonitorTest, AnInterruptedReceiveIsKeptIncompleteWithItsPartialSizeAcrossLaunches)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    QProcess sender;
    // The sender delivers 30000 bytes and closes, while the receive below is told to expect
    // 100000. The early close is what makes the transfer incomplete.
    sender.start(pythonProgram(), {QStringLiteral("-c"), QString::fromUtf8(SenderScript), QStringLiteral("30000")});
    ASSERT_TRUE(sender.waitForStarted());
    // The script prints its port after listen(), so once this line can be read a connection will
    // be accepted. Reading earlier would give port 0, which receive() takes as a request to
    // listen.
    ASSERT_TRUE(waitUntil([&] { return sender.canReadLine(); }));
    const int port = sender.readLine().trimmed().toInt();
    {
        DCCStatusMonitor monitor(entriesPath());
        std::shared_ptr<QRDCCSend> transfer = receive(QStringLiteral("half.bin"), 100000, port);
        ASSERT_TRUE(transfer);
        // Both conditions are needed: the row must exist, and its transfer must have ended, before
        // its final state can be read.
        ASSERT_TRUE(waitUntil([&] { return monitor.entries().size() == 1 && !monitor.entries().first()->dccConnection(); }, 20000));
        DCCStatusEntry* row = monitor.entries().first();
        EXPECT_FALSE(row->completed());
        EXPECT_TRUE(row->showsAlert());
        // The row now carries the bytes that arrived, 30000, instead of the 100000 that were
        // announced.
        EXPECT_EQ(row->fileSize(), 30000u);
    }
    // The first monitor is destroyed by now, so the file is read as a closed window leaves it.
    const QJsonArray saved = readWithPlistlib();
    ASSERT_EQ(saved.size(), 1);
    const QJsonObject entry = saved.first().toObject();
    EXPECT_EQ(entry.value(QStringLiteral("QRFilePath")).toString(), QDir(inbox()).filePath(QStringLiteral("half.bin")));
    EXPECT_EQ(entry.value(QStringLiteral("QRRemoteNickName")).toString(), QStringLiteral("peer"));
    EXPECT_EQ(entry.value(QStringLiteral("QRFileSize")).toInteger(), 30000);
    EXPECT_FALSE(entry.value(QStringLiteral("QRSending")).toBool());
    // The default of true makes a missing key fail the check, so the value must really have been
    // written as false.
    EXPECT_FALSE(entry.value(QStringLiteral("QRTransferCompleted")).toBool(true));

    // The next launch shows it again, as it was left.
    DCCStatusMonitor again(entriesPath());
    ASSERT_EQ(again.entries().size(), 1);
    DCCStatusEntry* row = again.entries().first();
    EXPECT_EQ(row->title(), QStringLiteral("half.bin from peer"));
    // 30000 / 1024 is 29.297, shown as 29.3 KB. The announced size is not part of the text.
    EXPECT_EQ(row->subTitle(), QStringLiteral("29.3 KB"));
    EXPECT_TRUE(row->showsAlert());
    EXPECT_FALSE(row->hasProgressBar());
    EXPECT_FALSE(again.timerIsActive());
    sender.waitForFinished();
}

TEST_F(DCCStatusMonitorTest, ADamagedEntriesFileIsKeptAside)
{
    {
        QFile file(entriesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text breaks off inside a key element, so the XML is not well formed and no entry can
        // be taken from it.
        file.write("<?xml version=\"1.0\"?><plist><array><dict><key>QRFilePath");
    }
    DCCStatusMonitor monitor(entriesPath());
    EXPECT_TRUE(monitor.entries().isEmpty());
    // The pattern needs a further suffix after the file's own name, so a fresh dccentries.plist in
    // the same folder would not be counted.
    const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("dccentries.plist.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    EXPECT_TRUE(aside.first().contains(QStringLiteral("damaged")));
    // The list is written whole again.
    ASSERT_TRUE(monitor.saveEntries());
    EXPECT_EQ(readWithPlistlib(), QJsonArray());
}

// A live row that joins a list already scrolled to its end is scrolled into view whole, its
// subtitle included.
TEST_F(DCCStatusMonitorTest, ALiveRowAddedToAScrolledListIsShownWhole)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    {
        QString rows;
        // Twenty finished rows are written straight into the file, which fills the list far faster
        // than twenty transfers would. They hold the five keys a saved row has.
        for (int i = 0; i < 20; ++i)
            rows += QStringLiteral("<dict><key>QRFilePath</key><string>/nowhere/old%1.bin</string>"
                                   "<key>QRRemoteNickName</key><string>bob</string><key>QRFileSize</key><integer>10</integer>"
                                   "<key>QRSending</key><false/><key>QRTransferCompleted</key><true/></dict>")
                        .arg(i);
        QFile file(entriesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" + rows.toUtf8()
                   + "</array></plist>\n");
    }
    DCCStatusMonitor monitor(entriesPath());
    ASSERT_EQ(monitor.entries().size(), 20);
    monitor.open();
    auto* area = monitor.window()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // A maximum above zero proves that the rows are taller than the view. Without that check an
    // unscrollable list, where value and maximum are both 0, would pass as being at its end.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    std::shared_ptr<QRDCCSend> live = receive(QStringLiteral("live.bin"), 1000);
    ASSERT_TRUE(live);
    ASSERT_TRUE(waitUntil([&] { return monitor.entries().size() == 21; }));
    DCCStatusEntry* row = monitor.entries().last();
    ASSERT_TRUE(row->dccConnection());
    QWidget* viewport = area->viewport();
    // The row's rectangle is worked out in viewport coordinates on each call, since layout and
    // scrolling can still move it while the test waits.
    const auto shown = [&] { return QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()); };
    // The whole rectangle must lie inside the viewport. A scroll made for a row before it has its
    // full height would leave the bottom cut off and fail here.
    EXPECT_TRUE(waitUntil([&] { return viewport->rect().contains(shown()); }))
        << "row at " << shown().y() << ".." << shown().bottom() << " in a view of " << viewport->height();
    live->closeConnection();
}

TEST_F(DCCStatusMonitorTest, RemovingAndClearingRowsIsSaved)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    {
        DCCStatusMonitor writer(entriesPath());
        // Each transfer is closed and gone from the controller before the next begins, so the rows
        // are saved in the order a, b, c that the later checks rely on.
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            std::shared_ptr<QRDCCSend> transfer = receive(QString::fromLatin1(name), 10);
            ASSERT_TRUE(transfer);
            transfer->closeConnection();
            ASSERT_TRUE(waitUntil([&] { return dcc.transfers().isEmpty(); }));
        }
        ASSERT_EQ(writer.entries().size(), 3);
    }
    // The writer has been destroyed, so this monitor starts from the file alone and no second
    // window can write to it.
    DCCStatusMonitor monitor(entriesPath());
    ASSERT_EQ(monitor.entries().size(), 3);
    // The middle row is removed, so a selection that is off by one in either direction would leave
    // the wrong pair behind.
    monitor.view()->selectRow(1);
    monitor.removeFromList();
    QJsonArray saved = readWithPlistlib();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved.at(0).toObject().value(QStringLiteral("QRFilePath")).toString().endsWith(QStringLiteral("a.txt")));
    EXPECT_TRUE(saved.at(1).toObject().value(QStringLiteral("QRFilePath")).toString().endsWith(QStringLiteral("c.txt")));
    // As with the removal, no save is called here, so clearing the list must write the empty file
    // itself.
    monitor.clearAction();
    EXPECT_TRUE(monitor.entries().isEmpty());
    EXPECT_EQ(readWithPlistlib(), QJsonArray());
}

} // namespace

// --- The reveal -----------------------------------------------------------------------------------------

#include "DBusPeer.h"

#include <QDBusConnection>

namespace {

// A file manager on a private bus: it notes the items it is asked to show.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    // Q_SCRIPTABLE is required because the object is registered with ExportScriptableSlots. The
    // slot's name and its argument types form the D-Bus method that callers look up, so neither
    // can change freely.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        (void)startupId;
        shown += uris;
    }
};

TEST(DCCRevealTest, TheFileIsShownThroughTheFileManagerService)
{
    DBusPeer bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    // Service and client use separate connections, so the request travels over the bus as it would
    // between two programs.
    QDBusConnection serviceSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fm-service"));
    QDBusConnection clientSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fm-client"));
    ASSERT_TRUE(serviceSide.isConnected() && clientSide.isConnected());
    FileManagerService service;
    // The object is registered before the service name, so a caller that finds the name also finds
    // the object.
    ASSERT_TRUE(serviceSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                           QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(serviceSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a file.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The call waits for the answer, which this thread's service gives from another thread of
    // Qt's bus: run the reveal where the service can answer.
    bool revealed = false;
    std::thread caller([&] { revealed = DCCRevealFile(path, clientSide); });
    // waitUntil keeps this thread's events running, which lets the slot be called here. Joining
    // first would block the thread that has to answer. The result in revealed is read after the
    // join, when the caller has finished writing it.
    ASSERT_TRUE(waitUntil([&] { return !service.shown.isEmpty(); }));
    caller.join();
    EXPECT_TRUE(revealed);
    EXPECT_EQ(service.shown, QStringList{QUrl::fromLocalFile(path).toString()});
    // A file that is gone is not revealed: the window says so instead.
    EXPECT_FALSE(DCCRevealFile(folder.filePath(QStringLiteral("gone.txt")), clientSide));
    // Qt keeps a named connection until it is disconnected by name, so both are dropped before the
    // private bus goes away.
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-client"));
}

} // namespace

#include "DCCStatusMonitorTest.moc"
