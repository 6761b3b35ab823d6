// The Ident page of the preferences, offscreen, switching the real ident daemon in a network of
// the test's own: on, off, a daemon that may not be started, and port 113 taken.
#include "PrivateNetwork.h"
#include "QRIdentManager.h"
#include "QRIdentPane.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives the preferences page through its own widgets and, after a switch, compares what the box,
// the name field and the status text show with what the manager reports and with whether port 113
// answers. The page and the manager share one preferences object, backed by a plist in a temporary
// folder, so a test can read back from the file what the page stored. The tests stand in for the
// preferences window: they click as a user would, and call the page's select and unselect hooks
// themselves.
class QRIdentPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before anything that touches port 113, which the tests bind and probe.
        REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(m_home.isValid());
        m_preferences = std::make_unique<QuorPreferences>(std::make_shared<UserDefaults>(preferencesPath()));
        // Set before the page is selected, so that the field has a known name to show; the first
        // and the last test expect it.
        m_preferences->setIdentUser(QStringLiteral("before"));
        m_manager = std::make_unique<QRIdentManager>(m_preferences.get());
        m_manager->setDaemonPath(QStringLiteral(QUOR_IDENTD));
        m_pane = std::make_unique<QRIdentPane>(m_preferences.get(), m_manager.get());
        m_pane->mainView()->resize(420, 160);
        m_pane->mainView()->show();
        m_pane->willSelect();
    }

    QString preferencesPath() const { return m_home.filePath(QStringLiteral("Preferences.plist")); }
    // The widgets are found by object name: after a renaming in the pane these lookups return
    // null.
    QCheckBox* box() const { return m_pane->mainView()->findChild<QCheckBox*>(QStringLiteral("enableIdent")); }
    QLineEdit* field() const { return m_pane->mainView()->findChild<QLineEdit*>(QStringLiteral("identUser")); }
    QString status() const { return m_pane->mainView()->findChild<QLabel*>(QStringLiteral("identStatus"))->text(); }

    // QTest clicks the centre by default, and a check box ignores clicks beyond its indicator and
    // label; 8 pixels from the left edge hits the indicator however wide the box is laid out.
    void click() { QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(8, box()->height() / 2)); }

    // Asks the port itself, independently of what the manager believes. A refused connection ends
    // the wait early, so the five seconds are only the upper limit.
    static bool listening()
    {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 113);
        return probe.waitForConnected(5000);
    }

    void screenshot(const QString& name)
    {
        const QString dir = QStringLiteral(QUOR_TEST_OUTPUT) + QStringLiteral("/QRIdentPaneTest");
        QDir().mkpath(dir);
        QCoreApplication::processEvents(); // the layout follows the status text
        EXPECT_TRUE(m_pane->mainView()->grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    // Declared in order of dependence: destruction runs backwards, so the pane goes before the
    // manager and the preferences it holds pointers to.
    QTemporaryDir m_home;
    std::unique_ptr<QuorPreferences> m_preferences;
    std::unique_ptr<QRIdentManager> m_manager;
    std::unique_ptr<QRIdentPane> m_pane;
};

} // namespace

TEST_F(QRIdentPaneTest, TurningOnStartsTheDaemonWithTheNameAndTurningOffQuitsIt)
{
    EXPECT_FALSE(box()->isChecked());
    EXPECT_EQ(field()->text(), QStringLiteral("before"));
    EXPECT_TRUE(field()->isEnabled());

    // The page is not left between the new name and the click, so the name has to reach the
    // preferences without willUnselect.
    field()->setText(QStringLiteral("picked"));
    click();
    EXPECT_TRUE(box()->isChecked()) << status().toStdString();
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_EQ(m_preferences->identUser(), QStringLiteral("picked")); // stored at once
    EXPECT_TRUE(m_manager->identIsLaunched());
    EXPECT_TRUE(listening());
    screenshot(QStringLiteral("on"));

    click();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_FALSE(m_manager->identIsLaunched());
    // Probed with no wait after the click: switching off must have freed the port by the time the
    // click returns.
    EXPECT_FALSE(listening());
    screenshot(QStringLiteral("off"));
}

TEST_F(QRIdentPaneTest, ADaemonThatMayNotStartLeavesTheBoxOffAndSaysWhy)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("quor-identd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_IDENTD), copy));
    // The owner can still run the copy, so write access for others is the one thing that can get
    // it refused.
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther));
    m_manager->setDaemonPath(copy);
    click();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_TRUE(status().contains(QStringLiteral("Others may change"))) << status().toStdString();
    EXPECT_FALSE(m_manager->identIsLaunched());
    screenshot(QStringLiteral("refused"));
}

TEST_F(QRIdentPaneTest, APortTakenLeavesTheBoxOff)
{
    QTcpServer other;
    // Held until the test ends. A probe of the port would reach this server, so the box and the
    // status are checked instead.
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113));
    click();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Port 113 cannot be used"))) << status().toStdString();
    screenshot(QStringLiteral("port-busy"));
}

TEST_F(QRIdentPaneTest, LeavingThePageStoresTheBoxAndKeepsTheNameWhenTheFieldIsEmpty)
{
    field()->clear();
    box()->setChecked(true); // as left on by an earlier switch
    m_pane->willUnselect();
    // A second store on the same path reads the file, which shows that leaving the page wrote to
    // disk and did not only change the shared object.
    const UserDefaults stored(preferencesPath());
    EXPECT_EQ(stored.objectForKey(QStringLiteral("EnableIdent")).toBool(), true);
    EXPECT_EQ(stored.stringForKey(QStringLiteral("IdentUser")), QStringLiteral("before"));

    // Both values now differ from those just stored, so neither check can pass on a leftover.
    field()->setText(QStringLiteral("after"));
    box()->setChecked(false);
    m_pane->willUnselect();
    const UserDefaults again(preferencesPath());
    EXPECT_EQ(again.objectForKey(QStringLiteral("EnableIdent")).toBool(), false);
    EXPECT_EQ(again.stringForKey(QStringLiteral("IdentUser")), QStringLiteral("after"));
}
