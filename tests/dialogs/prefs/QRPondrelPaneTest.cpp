// The "CTCP & DCC" pane loaded from its real bundle: its widgets are driven, the page is left and
// Preferences.plist is read back with plistlib.
#include "QRServices.h"
#include "PrefsTestFixture.h"

#include "QRFieldNote.h"
#include "QuorPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Drives the widgets of the Pondrel page and checks what reaches the model and Preferences.plist.
// The usual path is showPondrel(), changes to the widgets, leaveAndRead(), then a look at the
// typed plist values and the model's getters; returning to the page in the same window goes
// through swapView(). The fake monitor takes the place of the real service in one test and counts
// the calls made to it. The last test answers the address lookup from a small HTTP server on
// loopback, inside the same event loop.
class FakeMonitor : public QRDCCStatusMonitorServices {
public:
    bool isInitialized() const override { return initialized; }
    void open() override
    {
        ++opened;
        initialized = true;
    }
    // Leaves initialized set: a monitor that was opened once still counts as made after it is
    // closed.
    void close() override { ++closed; }
    bool initialized = false;
    int opened = 0;
    int closed = 0;
};

} // namespace

class QRPondrelPaneTest : public PrefsTestFixture {
protected:
    // A call replaces the controller and its window but keeps the model, so stored values carry
    // over while the page is loaded anew.
    void showPondrel()
    {
        openWindow();
        controller->swapView(QStringLiteral("Pondrel"));
        ASSERT_EQ(controller->selectedPage(), QStringLiteral("Pondrel")) << controller->loadingMessage().toStdString();
    }
    void type(const char* field, const QString& text)
    {
        auto* edit = paneChild<QLineEdit>(field);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        edit->clear();
        // Key events pass through the field's validator and textEdited(), both of which setText()
        // skips. An empty text leaves the field cleared.
        QTest::keyClicks(edit, text);
    }
    QString note(const char* field)
    {
        // The complaint label is named after its field: "dccMinPort" has "dccMinPortNote". The
        // joined name is a temporary that lives until the end of this statement, long enough for
        // the lookup.
        auto* label = paneChild<QRFieldNote>((QByteArray(field) + "Note").constData());
        // A hidden note reads as an empty string, so isEmpty() in the tests means that there is no
        // complaint.
        return label && !label->isHidden() ? label->text() : QString();
    }
};

TEST_F(QRPondrelPaneTest, SettingsAreStoredWithTheTypesTheModelReads)
{
    showPondrel();
    paneChild<QCheckBox>("ignoreDCC")->setChecked(true);
    paneChild<QCheckBox>("acceptDCCAudioChat")->setChecked(true);
    paneChild<QCheckBox>("acceptDCCChat")->setChecked(false);
    // These numbers differ from the starting values 1024, 65535 and 180, so a field that was not
    // stored would show up.
    type("dccMinPort", QStringLiteral("40000"));
    type("dccMaxPort", QStringLiteral("40100"));
    type("dccAcceptTimeout", QStringLiteral("30"));
    type("realLocalAddress", QStringLiteral("192.0.2.7"));
    // The digit ending the button's name is the value stored: 3 here and 1 for the next one.
    paneChild<QRadioButton>("autoRecvOper3")->setChecked(true);
    paneChild<QRadioButton>("manuallyRecvOper1")->setChecked(true);
    auto* buffer = paneChild<QComboBox>("dccBufferSize");
    // Chosen by its text, so the order of the entries does not matter. The number 16384 itself is
    // stored, not the entry's index.
    buffer->setCurrentIndex(buffer->findText(QStringLiteral("16384")));
    paneChild<QCheckBox>("enableFilter")->setChecked(false);

    const QJsonObject plist = leaveAndRead();
    // valueOf() checks the type tag as well, so a number written as a string would fail even if
    // its digits were right.
    EXPECT_TRUE(valueOf(plist, "IgnoreDCCRequests", "bool").toBool());
    EXPECT_TRUE(valueOf(plist, "AutoAcceptDCCAudioChat", "bool").toBool());
    EXPECT_FALSE(valueOf(plist, "AutoAcceptDCCChat", "bool").toBool());
    EXPECT_EQ(valueOf(plist, "DCCMinPortNumber", "int").toInt(), 40000);
    EXPECT_EQ(valueOf(plist, "DCCMaxPortNumber", "int").toInt(), 40100);
    EXPECT_EQ(valueOf(plist, "DCCAcceptTimeout", "int").toInt(), 30);
    EXPECT_EQ(valueOf(plist, "DCCLocalAddress", "string").toString(), QStringLiteral("192.0.2.7"));
    EXPECT_EQ(valueOf(plist, "DCCAutoReceiveOperation", "int").toInt(), 3);
    EXPECT_EQ(valueOf(plist, "DCCManuallyReceiveOperation", "int").toInt(), 1);
    EXPECT_EQ(valueOf(plist, "DCCBufferSize", "int").toInt(), 16384);
    EXPECT_FALSE(valueOf(plist, "DCCFileTypesEnabled", "bool").toBool());
    EXPECT_EQ(model->dccMinPortNumber(), 40000);
    EXPECT_EQ(model->dccAcceptTimeout(), 30u);
}

TEST_F(QRPondrelPaneTest, ValuesThatCannotWorkAreRefusedAtTheFieldAndNeverStored)
{
    struct Case {
        // The field to type in, the text, and a part of the note that must appear beside it.
        const char* field;
        QString text;
        const char* complaint;
    };
    const QList<Case> cases{
        {"dccMinPort", QStringLiteral("80"), "from 1024 to 65535"},
        {"dccMaxPort", QStringLiteral("70000"), "from 1024 to 65535"},
        {"dccMaxPort", QStringLiteral("port"), "from 1024 to 65535"},
        {"dccAcceptTimeout", QStringLiteral("0"), "The time-out"},
        {"dccAcceptTimeout", QStringLiteral("-5"), "The time-out"},
        {"realLocalAddress", QStringLiteral("::1"), "IPv4 address"},
        {"realLocalAddress", QStringLiteral("192.0.2.300"), "IPv4 address"},
        {"realLocalAddress", QStringLiteral("example.org"), "IPv4 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.text.toStdString());
        // The model is shared by the cases, so a bad value that got through in one would also fail
        // the cases after it.
        showPondrel();
        type(c.field, c.text);
        // The complaint is there while the page is still open, before anything is stored.
        EXPECT_TRUE(note(c.field).contains(QString::fromLatin1(c.complaint))) << note(c.field).toStdString();
        const QJsonObject plist = leaveAndRead();
        // The four settings are checked whichever field was typed in, so a refusal must not
        // disturb its neighbours either.
        EXPECT_EQ(model->dccMinPortNumber(), 1024);
        EXPECT_EQ(model->dccMaxPortNumber(), 65535);
        EXPECT_EQ(model->dccAcceptTimeout(), 180u);
        EXPECT_EQ(model->dccLocalAddress(), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(valueOf(plist, "DCCMinPortNumber", "int").toInt(), 1024);
        EXPECT_EQ(valueOf(plist, "DCCLocalAddress", "string").toString(), QStringLiteral("0.0.0.0"));
    }
}

TEST_F(QRPondrelPaneTest, ARangeWhoseLowestPortIsAboveItsHighestStoresNeitherEnd)
{
    showPondrel();
    type("dccMinPort", QStringLiteral("5000"));
    // Both numbers are valid ports on their own; the pair is wrong because 5000 is above 4000.
    // Both fields then carry a note.
    type("dccMaxPort", QStringLiteral("4000"));
    EXPECT_TRUE(note("dccMinPort").contains(QStringLiteral("cannot be above"))) << note("dccMinPort").toStdString();
    EXPECT_FALSE(note("dccMaxPort").isEmpty());
    leaveAndRead();
    // Storing 5000 alone would give the range 5000 to 65535, which nobody entered, so both ends
    // keep their old values.
    EXPECT_EQ(model->dccMinPortNumber(), 1024);
    EXPECT_EQ(model->dccMaxPortNumber(), 65535);

    // Mended, both are stored.
    controller->swapView(QStringLiteral("Pondrel"));
    type("dccMinPort", QStringLiteral("5000"));
    type("dccMaxPort", QStringLiteral("6000"));
    EXPECT_TRUE(note("dccMinPort").isEmpty());
    leaveAndRead();
    EXPECT_EQ(model->dccMinPortNumber(), 5000);
    EXPECT_EQ(model->dccMaxPortNumber(), 6000);
}

TEST_F(QRPondrelPaneTest, AnEmptyLocalAddressIsStoredAsAnyAddress)
{
    model->setDCCLocalAddress(QStringLiteral("192.0.2.9"));
    showPondrel();
    EXPECT_EQ(paneChild<QLineEdit>("realLocalAddress")->text(), QStringLiteral("192.0.2.9"));
    type("realLocalAddress", QString());
    // Empty is allowed here, unlike the texts refused above, and is written as 0.0.0.0.
    EXPECT_TRUE(note("realLocalAddress").isEmpty());
    const QJsonObject plist = leaveAndRead();
    EXPECT_EQ(valueOf(plist, "DCCLocalAddress", "string").toString(), QStringLiteral("0.0.0.0"));
}

TEST_F(QRPondrelPaneTest, AnEmptyReceiveFolderShowsAndStoresDocuments)
{
    model->setDCCRecvFilePath(QStringLiteral(""));
    ASSERT_TRUE(model->dccRecvFilePath().isEmpty());
    showPondrel();
    auto* folder = paneChild<QComboBox>("dccRecvPath");
    // The entry shows the folder's name and carries the full path as its data. The path is what
    // gets stored, with its tilde unexpanded.
    EXPECT_EQ(folder->itemData(0).toString(), QStringLiteral("~/Documents/"));
    EXPECT_EQ(folder->itemText(0), QStringLiteral("Documents"));
    const QJsonObject plist = leaveAndRead();
    EXPECT_EQ(valueOf(plist, "DCCRecvFilePath", "string").toString(), QStringLiteral("~/Documents/"));
}

TEST_F(QRPondrelPaneTest, TheFileTypeTableEditsTheFilterTheModelApplies)
{
    showPondrel();
    auto* table = paneChild<QTableWidget>("dccFileTable");
    // The row numbers below rest on these ten rows, with "*.bmp" in row 0 and "*.zip" in row 9.
    ASSERT_EQ(table->rowCount(), 10);
    // Adding with no row selected does nothing.
    QTest::mouseClick(paneChild<QPushButton>("addButton"), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 10);
    // Removing with none selected beeps.
    QTest::mouseClick(paneChild<QPushButton>("removeButton"), Qt::LeftButton);
    // The count is 1 after both clicks, so the add button without a selection was silent.
    EXPECT_EQ(controller->beeps, 1);

    table->selectRow(9);   // "*.zip"
    QTest::mouseClick(paneChild<QPushButton>("addButton"), Qt::LeftButton);
    // The new row goes in above the selected one: it becomes row 9 and "*.zip" moves down to row
    // 10.
    ASSERT_EQ(table->rowCount(), 11);
    EXPECT_EQ(table->item(9, 1)->text(), QStringLiteral("<*.ext>"));
    table->item(9, 1)->setText(QStringLiteral("*.exe"));
    EXPECT_EQ(table->item(9, 1)->text(), QStringLiteral("*.exe"));
    // "*.zip" is let through.
    table->item(10, 0)->setCheckState(Qt::Unchecked);
    // "*.bmp" goes.
    table->selectRow(0);
    // With row 0 gone the rest move up by one: "*.exe" from 9 to 8 and "*.zip" from 10 to 9,
    // leaving ten rows.
    QTest::mouseClick(paneChild<QPushButton>("removeButton"), Qt::LeftButton);

    const QJsonObject plist = leaveAndRead();
    const QJsonArray rows = valueOf(plist, "DCCFileTypes", "array").toArray();
    ASSERT_EQ(rows.size(), 10);
    const QJsonObject exe = rows[8].toObject().value(QStringLiteral("v")).toObject();
    EXPECT_EQ(exe.value(QStringLiteral("Type")).toObject().value(QStringLiteral("v")).toString(), QStringLiteral("*.exe"));
    // The mark is kept as the string "1", not as a boolean, so the type tag is checked too.
    EXPECT_EQ(exe.value(QStringLiteral("Ignore")).toObject().value(QStringLiteral("t")).toString(), QStringLiteral("string"));
    EXPECT_EQ(exe.value(QStringLiteral("Ignore")).toObject().value(QStringLiteral("v")).toString(), QStringLiteral("1"));
    // A match means that the name is filtered. "*.exe" is listed and marked; "*.zip" is listed but
    // unmarked, and "*.bmp" is no longer listed, so neither matches.
    EXPECT_TRUE(model->fileNameMatchDCCFileTypes(QStringLiteral("setup.exe")));
    EXPECT_FALSE(model->fileNameMatchDCCFileTypes(QStringLiteral("photos.zip")));
    EXPECT_FALSE(model->fileNameMatchDCCFileTypes(QStringLiteral("logo.bmp")));

    // The model read afresh from the file sees the same filter.
    QuorPreferences reread(std::make_shared<UserDefaults>(Paths::preferencesFile()));
    EXPECT_TRUE(reread.fileNameMatchDCCFileTypes(QStringLiteral("setup.exe")));
    EXPECT_FALSE(reread.fileNameMatchDCCFileTypes(QStringLiteral("photos.zip")));

    controller->swapView(QStringLiteral("Pondrel"));
    // The edited filter is already in the file, so this has a real change to undo; the defaults
    // are checked after the page is left.
    QTest::mouseClick(paneChild<QPushButton>("restoreDefaults"), Qt::LeftButton);
    leaveAndRead();
    EXPECT_EQ(model->dccFileTypes(), QuorPreferences::defaultDCCFileTypes());
}

TEST_F(QRPondrelPaneTest, IgnoringCTCPDisablesTheSoundBox)
{
    showPondrel();
    auto* ctcp = paneChild<QCheckBox>("ignoreCTCP");
    auto* sound = paneChild<QCheckBox>("ignoreCTCPSound");
    EXPECT_TRUE(sound->isEnabled());
    // The first click turns ignoring on and the second turns it off again, so the sound box is
    // seen to follow both ways.
    QTest::mouseClick(ctcp, Qt::LeftButton, {}, QPoint(6, ctcp->height() / 2));
    EXPECT_FALSE(sound->isEnabled());
    QTest::mouseClick(ctcp, Qt::LeftButton, {}, QPoint(6, ctcp->height() / 2));
    EXPECT_TRUE(sound->isEnabled());
}

TEST_F(QRPondrelPaneTest, TheActivityWindowOpensOrClosesWhenThePageIsLeft)
{
    FakeMonitor monitor;
    // Registered before the page opens. The registry holds a pointer to a local object, so the
    // test takes it out again at its end.
    QRServices::set<QRDCCStatusMonitorServices>(&monitor);
    showPondrel();
    // Off while it was never made: nothing.
    paneChild<QCheckBox>("openDCCVisor")->setChecked(true);
    // The box went on and off within one visit, and its state on leaving is what counts. The
    // monitor is not initialized yet, so there is nothing to close.
    paneChild<QCheckBox>("openDCCVisor")->setChecked(false);
    leaveAndRead();
    EXPECT_EQ(monitor.opened + monitor.closed, 0);

    controller->swapView(QStringLiteral("Pondrel"));
    paneChild<QCheckBox>("openDCCVisor")->setChecked(true);
    // Ticking the box opens nothing by itself; leaving the page does.
    EXPECT_EQ(monitor.opened, 0);
    leaveAndRead();
    EXPECT_EQ(monitor.opened, 1);
    EXPECT_TRUE(model->openDCCVisor());

    controller->swapView(QStringLiteral("Pondrel"));
    // open() has set initialized by now, so leaving with the box off reaches close().
    paneChild<QCheckBox>("openDCCVisor")->setChecked(false);
    leaveAndRead();
    EXPECT_EQ(monitor.closed, 1);
    QRServices::set<QRDCCStatusMonitorServices>(nullptr);
}

TEST_F(QRPondrelPaneTest, LookingUpThePublicAddressWithoutAServiceSaysSo)
{
    // Off at first, so that the click below turns it on and asks for a lookup.
    model->setDCCAutoConfLocalAddress(false);
    model->setExternalAddressBaseURL(QString());
    showPondrel();
    auto* box = paneChild<QCheckBox>("autoConfLocalAddress");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    auto* note = paneChild<QLabel>("addressNote");
    // The note is expected right after the click, without waiting for a network answer.
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains(QStringLiteral("No public address service")));
}

TEST_F(QRPondrelPaneTest, ThePublicAddressFoundByTheServiceFillsTheLocalAddress)
{
    // An address service on loopback answering as the lookup expects.
    QTcpServer service;
    // No port is given, so the system picks a free one; serverPort() knows it once listening has
    // begun.
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
    QByteArray asked;
    QObject::connect(&service, &QTcpServer::newConnection, &service, [&] {
        QTcpSocket* client = service.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [&, client] {
            // A request may arrive in pieces, so they are gathered until the blank line that ends
            // an HTTP header.
            asked += client->readAll();
            if (!asked.contains("\r\n\r\n"))
                return;
            client->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nYour IP is: 93.184.216.34\n");
            // The reply gives no length, so closing the connection marks its end.
            // disconnectFromHost() sends what is still waiting before it closes.
            client->disconnectFromHost();
        });
    });
    model->setExternalAddressBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort()));
    model->setDCCAutoConfLocalAddress(false);
    showPondrel();
    auto* box = paneChild<QCheckBox>("autoConfLocalAddress");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    auto* address = paneChild<QLineEdit>("realLocalAddress");
    // The server's handlers run in this same thread, so the reply can come just while the wait
    // lets events through.
    ASSERT_TRUE(waitUntil([&] { return address->text() == QStringLiteral("93.184.216.34"); }))
        << address->text().toStdString() << " " << asked.toStdString();
    // The lookup adds its own path to the base URL, which holds host and port alone.
    EXPECT_TRUE(asked.startsWith("GET /cgi-bin/myip.pl ")) << asked.toStdString();
    const QJsonObject plist = leaveAndRead();
    // The address found is stored on leaving like one typed by hand, and the automatic choice is
    // stored beside it.
    EXPECT_EQ(valueOf(plist, "DCCLocalAddress", "string").toString(), QStringLiteral("93.184.216.34"));
    EXPECT_TRUE(valueOf(plist, "DCCAutoConfLocalAddress", "bool").toBool());
}
