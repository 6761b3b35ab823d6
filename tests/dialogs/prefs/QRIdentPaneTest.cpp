// The "Ident" page loaded from its real bundle, switching the real ident daemon through the
// window's ident client in a network of the test's own: on, off, a daemon that may not be
// started, port 113 taken, and what the page stores when it is left.
#include "QRServices.h"
#include "PrefsTestFixture.h"

#include "PrivateNetwork.h"
#include "QRIdentManager.h"
#include "QRIdentManagerServices.h"
#include "QuorPreferences.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// Switches the ident daemon from the page's check box and compares the widgets, the status text,
// the manager's own answer and a TCP connection to port 113. SetUp() builds the chain the page
// works through: a manager over the model, a services object over the manager, and its
// registration with QRServices. All of it is in place before showIdent() opens the window, and a
// test that needs another daemon path or no client changes that first. What the page stores is
// read with leaveAndRead().
class QRIdentPaneTest : public PrefsTestFixture {
protected:
    void SetUp() override
    {
        PrefsTestFixture::SetUp();
        // Port 113 is fixed, so in a shared network a test could meet another program's daemon.
        REQUIRE_PRIVATE_NETWORK();
        // The known stored name, set before the page opens so that the field shows it.
        model->setIdentUser(QStringLiteral("before"));
        manager = std::make_unique<QRIdentManager>(model.get());
        manager->setDaemonPath(QStringLiteral(QUOR_IDENTD));
        services = std::make_unique<QRIdentManagerServices>(manager.get());
        QRServices::set<QRIdentServices>(services.get());
    }
    void TearDown() override
    {
        // The order matters: the window goes first, then the registration, which holds a bare
        // pointer to services, then services, which was given a bare pointer to manager. The base
        // class resets the controller again, which does nothing on an empty pointer.
        controller.reset();
        QRServices::set<QRIdentServices>(nullptr);
        services.reset();
        manager.reset();
        PrefsTestFixture::TearDown();
    }

    void showIdent()
    {
        // A second visit in one test reuses the same window and controller.
        if (!controller)
            openWindow();
        controller->swapView(QStringLiteral("Ident"));
        ASSERT_EQ(controller->selectedPage(), QStringLiteral("Ident")) << controller->loadingMessage().toStdString();
    }
    // The widgets are looked up anew at each call, so no pointer is kept across a change of page.
    QCheckBox* box() const { return paneChild<QCheckBox>("enableIdent"); }
    QLineEdit* field() const { return paneChild<QLineEdit>("identUser"); }
    QString status() const { return paneChild<QLabel>("identStatus")->text(); }
    void click() { QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(6, box()->height() / 2)); }

    static bool listening()
    {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 113);
        // A refused connection on loopback fails at once; five seconds is just the upper limit.
        return probe.waitForConnected(5000);
    }

    std::unique_ptr<QRIdentManager> manager;
    std::unique_ptr<QRIdentManagerServices> services;
};

TEST_F(QRIdentPaneTest, TurningOnStartsTheDaemonWithTheNameAndTurningOffQuitsIt)
{
    showIdent();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_EQ(field()->text(), QStringLiteral("before"));
    EXPECT_TRUE(field()->isEnabled());

    field()->setText(QStringLiteral("picked"));
    // Turning on takes the name from the field, so "picked" replaces "before" in the model without
    // the page being left.
    click();
    EXPECT_TRUE(box()->isChecked()) << status().toStdString();
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_EQ(model->identUser(), QStringLiteral("picked")); // stored at once
    EXPECT_TRUE(manager->identIsLaunched());
    EXPECT_TRUE(listening());

    click();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_FALSE(manager->identIsLaunched());
    EXPECT_FALSE(listening());
}

TEST_F(QRIdentPaneTest, TurningOnWithAnEmptyNameKeepsTheStoredName)
{
    showIdent();
    field()->clear();
    click();
    EXPECT_TRUE(box()->isChecked()) << status().toStdString();
    // An empty field neither stops the daemon from starting nor wipes the name; the stored one is
    // put back into the field.
    EXPECT_EQ(model->identUser(), QStringLiteral("before"));
    EXPECT_EQ(field()->text(), QStringLiteral("before"));
}

TEST_F(QRIdentPaneTest, TheDaemonOutlivesItsPageAndTheNextVisitShowsItOn)
{
    showIdent();
    click();
    ASSERT_TRUE(box()->isChecked()) << status().toStdString();
    // This swaps the page away, so the checks after it show that the daemon does not depend on the
    // page being shown.
    const QJsonObject plist = leaveAndRead();
    EXPECT_TRUE(valueOf(plist, "EnableIdent", "bool").toBool());
    EXPECT_EQ(valueOf(plist, "IdentUser", "string").toString(), QStringLiteral("before"));
    EXPECT_TRUE(manager->identIsLaunched());
    EXPECT_TRUE(listening());

    showIdent();
    EXPECT_TRUE(box()->isChecked());
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_TRUE(status().isEmpty()) << status().toStdString();
}

TEST_F(QRIdentPaneTest, ADaemonThatMayNotStartLeavesTheBoxOffAndSaysWhy)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("quor-identd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_IDENTD), copy));
    // WriteOther is what the refusal is about. ExeOwner stays set, so a missing right to run the
    // file cannot be the cause.
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther));
    manager->setDaemonPath(copy);
    showIdent();
    click();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_TRUE(status().contains(QStringLiteral("Others may change"))) << status().toStdString();
    EXPECT_FALSE(manager->identIsLaunched());
    // Leaving stores the box as it ended: off.
    EXPECT_FALSE(valueOf(leaveAndRead(), "EnableIdent", "bool").toBool());
}

TEST_F(QRIdentPaneTest, APortTakenLeavesTheBoxOff)
{
    QTcpServer other;
    // Holds port 113 on the IPv4 addresses before the daemon is started, and until the test ends.
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113));
    showIdent();
    click();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Port 113 cannot be used"))) << status().toStdString();
}

TEST_F(QRIdentPaneTest, LeavingWithAnEmptyNameKeepsTheStoredOne)
{
    showIdent();
    field()->clear();
    EXPECT_EQ(valueOf(leaveAndRead(), "IdentUser", "string").toString(), QStringLiteral("before"));
    showIdent();
    // The box stays off here, so the name is stored by leaving the page and not by starting the
    // daemon.
    field()->setText(QStringLiteral("after"));
    EXPECT_EQ(valueOf(leaveAndRead(), "IdentUser", "string").toString(), QStringLiteral("after"));
}

TEST_F(QRIdentPaneTest, WithoutAnIdentClientTheBoxCannotBeSwitched)
{
    QRServices::set<QRIdentServices>(nullptr);
    model->setEnableIdent(true);
    showIdent();
    EXPECT_FALSE(box()->isEnabled());
    EXPECT_TRUE(box()->isChecked()); // the stored choice stays as it is
    EXPECT_FALSE(status().isEmpty());
    // A disabled box must not turn the stored choice to off when the page is left.
    EXPECT_TRUE(valueOf(leaveAndRead(), "EnableIdent", "bool").toBool());
}
