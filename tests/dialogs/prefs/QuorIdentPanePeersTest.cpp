// The Ident page of the preferences in the real program under Xvfb, in a network of the test's
// own so that its daemon may take port 113: turned on, the daemon answers ngircd (with ident on)
// with the chosen name, which irssi's WHOIS shows without "~"; turned off, port 113 is free and
// the server gives "~" again; a daemon that may not be started and a port 113 taken by another
// program leave the box off with the reason on the page. What the page shows is read through the
// program's probe; screenshots of each go to the test's output folder for a person to look at.
#include "QuorPeersFixture.h"

#include "PrivateNetwork.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString IdentBox = QStringLiteral("Answer ident queries (port 113)");

class QuorIdentPanePeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        // Everything the test starts from here on (Xvfb, ngircd, irssi, quor and its daemon)
        // lives in this network.
        REQUIRE_PRIVATE_NETWORK();
        Peers::NgircdConfig config;
        config.ident = true;
        startPeers(config);
    }

    // quor started with no connection, its ident name "before".
    void startQuor()
    {
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                           {QStringLiteral("DefaultUsername"), QStringLiteral("login")},
                                           {QStringLiteral("IdentUser"), QStringLiteral("before")}}));
        QString why;
        ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    }

    // The first shown widget of that class and text, once there is one.
    std::optional<ShownWidget> shownWidget(const QString& className, const QString& text) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            found = quor.widget(className, text);
            return found.has_value();
        });
        return found;
    }
    // Clicks the box itself (a check box takes clicks on its box and label only), once: it turns
    // the daemon on and off.
    testing::AssertionResult clickIdentBox() const
    {
        const std::optional<ShownWidget> box = shownWidget(QStringLiteral("QCheckBox"), IdentBox);
        if (!box)
            return testing::AssertionFailure() << "no box \"" << IdentBox.toStdString() << "\"";
        return quor.clickOnce(QPoint(box->rect.left() + 8, box->rect.center().y()));
    }
    // Opens the window on the Ident page. The keys only bring up the window when it is open; the
    // page's button is clicked once, as the page then stands where it was.
    testing::AssertionResult openIdentPage() const
    {
        if (testing::AssertionResult opened = quor.keyUntil(QStringLiteral("ctrl+comma"), [&] {
                return quor.shownWindow(QuorWindow::titled(QStringLiteral("Show All"))).has_value();
            }, QuorWindow::main(), 90000);
            !opened)
            return opened;
        const std::optional<ShownWidget> button = shownWidget(QStringLiteral("QRDraggableButton"), QStringLiteral("Ident"));
        if (!button)
            return testing::AssertionFailure() << "no Ident button\n" << quor.output().toStdString();
        if (testing::AssertionResult clicked = quor.clickOnce(*button); !clicked)
            return clicked;
        if (windowShown(QStringLiteral("Ident"))
            && waitUntil([&] { return quor.widget(QStringLiteral("QCheckBox"), IdentBox).has_value(); }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the Ident page did not come\n" << quor.describe().toStdString() << "\n"
                                           << quor.output().toStdString();
    }
    // Whether the name field can be edited: it can exactly while the box is off. Null while the
    // page is not shown.
    std::optional<bool> fieldEditable() const
    {
        const std::optional<ShownWidget> field = quor.widgetNamed(QStringLiteral("identUser"));
        return field ? std::optional<bool>(field->enabled) : std::nullopt;
    }
    // Whether the page shows the box ticked; null while it is not shown.
    std::optional<bool> boxChecked() const
    {
        const std::optional<ShownWidget> box = quor.widget(QStringLiteral("QCheckBox"), IdentBox);
        return box ? std::optional<bool>(box->checked) : std::nullopt;
    }
    QString fieldText() const
    {
        const std::optional<ShownWidget> field = quor.widgetNamed(QStringLiteral("identUser"));
        return field ? field->text : QString();
    }
    QString status() const
    {
        const std::optional<ShownWidget> label = quor.widgetNamed(QStringLiteral("identStatus"));
        return label ? label->text : QString();
    }
    static bool port113Answers()
    {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 113);
        return probe.waitForConnected(3000);
    }
    // The user name the server gives quor, from irssi's WHOIS ("-!- quor [name@host]").
    QString whoisUserName() const
    {
        const QString reply = QStringLiteral("-!- quor [");
        for (int attempt = 0; attempt < 10; ++attempt) {
            const qsizetype before = irssi->logs().size();
            irssi->type(QStringLiteral("/whois quor"));
            if (waitUntil([&] { return irssi->logs().indexOf(reply, before) >= 0; }, 3000)) {
                const QString logs = irssi->logs();
                const qsizetype at = logs.indexOf(reply, before) + reply.size();
                return logs.mid(at, logs.indexOf(QLatin1Char('@'), at) - at);
            }
        }
        return {};
    }
    // quor connects (through a second quor handing it the address) and is on the server.
    bool connectQuor()
    {
        return quor.runSecond({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}) == 0
            && joined(QStringLiteral("quor"));
    }
};

} // namespace

TEST_F(QuorIdentPanePeersTest, TurnedOnTheServerSeesTheChosenNameAndTurnedOffItDoesNot)
{
    startQuor();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openIdentPage());
    EXPECT_EQ(fieldEditable(), true);
    // The name field, clicked until it has the keyboard; its text then typed over.
    const std::optional<ShownWidget> field = shownWidget(QStringLiteral("QLineEdit"), QStringLiteral("before"));
    ASSERT_TRUE(field) << "no name field";
    ASSERT_TRUE(quor.clickUntil(field->rect.center(), [&] {
        const std::optional<ShownWidget> now = quor.widgetNamed(QStringLiteral("identUser"));
        return now && now->focused;
    }));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(quor.type(QStringLiteral("picked"), false));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("picked")));
    ASSERT_TRUE(clickIdentBox());
    ASSERT_TRUE(waitUntil([&] { return fieldEditable() == false; })) << status().toStdString();
    EXPECT_TRUE(port113Answers());
    EXPECT_EQ(boxChecked(), true);
    EXPECT_EQ(fieldText(), QStringLiteral("picked"));
    quor.screenshot(QStringLiteral("ident-on"));

    ASSERT_TRUE(connectQuor()) << irssi->logs().toStdString();
    EXPECT_EQ(whoisUserName(), QStringLiteral("picked")) << irssi->logs().toStdString();
    // The main window came to the front with the connection: the preferences window goes back up.
    const std::optional<ShownWidget> preferences = quor.widgetNamed(QStringLiteral("QuorPrefsWindow"));
    ASSERT_TRUE(preferences.has_value());
    quor.activate(preferences->windowId);

    ASSERT_TRUE(clickIdentBox());
    ASSERT_TRUE(waitUntil([&] { return fieldEditable() == true; }));
    EXPECT_TRUE(waitUntil([&] { return !port113Answers(); }));
    EXPECT_EQ(boxChecked(), false);
    EXPECT_EQ(fieldText(), QStringLiteral("picked"));
    quor.screenshot(QStringLiteral("ident-off"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    const QVariantMap stored = quor.readPreferences();
    EXPECT_EQ(stored.value(QStringLiteral("EnableIdent")).toBool(), false);
    EXPECT_EQ(stored.value(QStringLiteral("IdentUser")).toString(), QStringLiteral("picked"));
}

TEST_F(QuorIdentPanePeersTest, APortTakenLeavesTheBoxOffAndSaysSo)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113));
    startQuor();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openIdentPage());
    ASSERT_TRUE(clickIdentBox());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QStringLiteral("Port 113 cannot be used")); }))
        << status().toStdString();
    EXPECT_EQ(fieldEditable(), true);
    EXPECT_EQ(boxChecked(), false);
    quor.screenshot(QStringLiteral("ident-port-busy"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("EnableIdent")).toBool(), false);
}

TEST_F(QuorIdentPanePeersTest, ADaemonThatMayNotBeStartedIsRefusedWithTheReason)
{
    // A tree whose daemon others may change: quor refuses to run it.
    const QString tree = quor.makeTree({QStringLiteral("libexec")});
    ASSERT_FALSE(tree.isEmpty());
    const QString daemon = tree + QStringLiteral("/libexec/quor-identd");
    ASSERT_TRUE(QFile::copy(QFileInfo(QuorRun::binary()).absolutePath() + QStringLiteral("/../libexec/quor-identd"), daemon));
    ASSERT_TRUE(QFile::setPermissions(daemon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther));
    quor.setEnvironmentVariable(QStringLiteral("QUOR_TREE_DIR"), tree);
    startQuor();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openIdentPage());
    ASSERT_TRUE(clickIdentBox());
    ASSERT_TRUE(waitUntil([&] { return status().contains(QStringLiteral("Others may change")); }))
        << status().toStdString();
    EXPECT_EQ(fieldEditable(), true);
    EXPECT_FALSE(port113Answers());
    EXPECT_EQ(boxChecked(), false);
    quor.screenshot(QStringLiteral("ident-refused"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
