// A private message from the notify list against a real server and client (ngircd, irssi): the
// on-line row of a watched nick opens the styled message sheet, and what is written there with
// styles reaches irssi with its control codes, one message per line.
#include "IRCConnection.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRNotifyList.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "favourites/QRDrawerTable.h"
#include "favourites/QuorDrawerController.h"
#include "input/QuorStylesColorsSheet.h"
#include "input/QuorStylesColorsView.h"
#include "input/QuorTextView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Searches the application's top-level widgets, since the test gets no pointer from
// messageAction(). Hidden sheets are skipped, and null means that none is on screen.
QuorStylesColorsSheet* openSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QuorStylesColorsSheet*>(widget);
        if (sheet && sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

class QuorDrawerMessagePeersTest : public SessionFixture {};

} // namespace

TEST_F(QuorDrawerMessagePeersTest, AMessageWrittenInTheNotifySheetReachesIrssiWithItsStyles)
{
    QString why;
    // Declared before irssi, so it is destroyed after it: the client goes first, then the server
    // it is connected to.
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    const std::unique_ptr<IrssiPeer> irssi = IrssiPeer::start(server->port(), QStringLiteral("pal"), &why);
    REQUIRE_PEER(irssi, why);
    QTemporaryDir dir;
    const QString rawLog = QDir(dir.path()).filePath(QStringLiteral("raw.log"));
    irssi->type(QStringLiteral("/rawlog open ") + rawLog);
    // type() only hands irssi the command; the file's appearance shows that it was carried out.
    // Logging has to run before the message is sent, or its lines would be missed.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(rawLog); }, 10000));

    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quor"), 7));
    ASSERT_NE(connection, nullptr);
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"));
    ASSERT_TRUE(entry);
    // Sets the on-line state directly for this connection, so the test need not wait for the
    // server to report pal. The nick's row then has the one child checked below.
    entry->setOnStatusTo(true, connection);
    QuorDrawerController drawer(nullptr, &controller, QuorPreferences::sharedPreferences());
    drawer.showTab(QuorDrawerController::NotifiesTab);
    const QList<QTreeWidgetItem*> rows = drawer.notifyTable()->findItems(QStringLiteral("pal"), Qt::MatchExactly, 1);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows.first()->childCount(), 1);
    // The message goes to the current row, so the on-line child is selected before messageAction()
    // runs.
    drawer.notifyTable()->setCurrentItem(rows.first()->child(0));

    drawer.messageAction();
    QuorStylesColorsSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Private message to pal"));
    QuorTextView* editor = sheet->stylesColorsView()->textView();
    editor->setBold(true);
    QTest::keyClicks(editor, QStringLiteral("hello"));
    editor->setBold(false);
    QTest::keyClicks(editor, QStringLiteral(" pal"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("second line"));
    // Taken while the sheet is still open: this text, control codes included, is what irssi's log
    // is compared with.
    const QString sent = sheet->ircString();
    ASSERT_TRUE(sent.startsWith(QStringLiteral("\x02" "hello"))) << sent.toStdString();
    sheet->done(QuorStylesColorsSheet::DefaultReturn);

    // Opens the file afresh on each poll to see what irssi has added since; a failed open counts
    // as not found yet.
    const auto rawHas = [&](const QString& text) {
        QFile file(rawLog);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    };
    // Return was typed between the two texts, so the second pass looks for "PRIVMSG pal :second
    // line" as a message of its own.
    for (const QString& line : sent.split(QLatin1Char('\n')))
        EXPECT_TRUE(waitUntil([&] { return rawHas(QStringLiteral("PRIVMSG pal :") + line); }, 15000)) << line.toStdString();
    // The list is shared and not owned by this test, so the entry is taken out again.
    list->removeNotify(entry);
}
