// DCC from the windows of the real program under Xvfb, with irssi through ngircd: a chat irssi
// offers gets a tab of its own where both sides talk in UTF-8; the chat sheet offers a chat to
// irssi; the send panel sends a file irssi receives whole, the activity window shows the live row
// and then the finished one, and after a restart the finished rows are read back from
// "dccentries.plist" (which plistlib reads too).
#include "QuorPeersFixture.h"
#include "PythonTools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <csignal>

namespace {

class QuorDCCPeersTest : public QuorPeersFixture {
protected:
    void startQuor(const QVariantMap& more = {})
    {
        QVariantMap preferences{{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                {QStringLiteral("AutoAcceptDCCChat"), true},
                                {QStringLiteral("DCCLocalAddress"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("OpenDCCVisor"), false}};
        preferences.insert(more);
        ASSERT_TRUE(quor.writePreferences(preferences));
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
        ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    }
    // The view of the chat with nick (its context is "nick@address:port").
    std::optional<ShownView> chatView(const QString& nick) const
    {
        for (const ShownView& view : quor.views())
            if (view.context.startsWith(nick + u'@'))
                return view;
        return std::nullopt;
    }
    // The middle of the outline's row whose name starts with name, or nothing.
    std::optional<QPoint> outlineRow(const QString& name) const
    {
        const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
        if (outline)
            for (const ShownRow& row : outline->rows)
                for (qsizetype i = 0; i < row.cells.size() && i < row.cellRects.size(); ++i)
                    if (row.cells[i].startsWith(name))
                        return row.cellRects[i].center();
        return std::nullopt;
    }
    bool chatShows(const QString& nick, const QString& text) const
    {
        return waitUntil([&] {
            const std::optional<ShownView> view = chatView(nick);
            return view && view->find(text);
        }, 20000);
    }
    QList<ShownWidget> activityRows() const
    {
        QList<ShownWidget> rows;
        for (const ShownWidget& widget : quor.widgets())
            if (widget.className == QLatin1String("DCCStatusEntry"))
                rows << widget;
        return rows;
    }
    // irssi's download folder, made and set as the place its DCC gets go.
    QString irssiDownloads()
    {
        const QString downloads = irssi->home() + QStringLiteral("/downloads");
        QDir().mkpath(downloads);
        irssi->type(QStringLiteral("/set dcc_download_path ") + downloads);
        return downloads;
    }
    // At least size bytes of numbers (i * factor), a file's content that no two offsets share.
    static QByteArray numberedBytes(qsizetype size, quint32 factor)
    {
        QByteArray bytes;
        for (int i = 0; bytes.size() < size; ++i)
            bytes += QByteArray::number(qint64(i) * factor) + ' ';
        return bytes;
    }
    // Writes bytes to a new file at path.
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(bytes);
        return true;
    }
    // Clicks the first shown widget of that class and text, once.
    testing::AssertionResult clickOn(const QString& className, const QString& text) const
    {
        std::optional<ShownWidget> found;
        if (!waitUntil([&] { return (found = quor.widget(className, text)).has_value(); }))
            return testing::AssertionFailure() << "no " << className.toStdString() << " \"" << text.toStdString()
                                               << "\" is shown\n" << quor.describe().toStdString();
        return quor.clickOnce(*found);
    }
    // The text of the input line.
    QString inputLine() const
    {
        const std::optional<ShownWidget> line = quor.widgetNamed(QStringLiteral("QuorInputLine"));
        return line ? line->text : QString();
    }
    // The toolbar's connection button, or nothing.
    std::optional<ShownWidget> connectionButton() const
    {
        for (const ShownWidget& widget : quor.widgets())
            if (widget.className == QLatin1String("QToolButton")
                && (widget.text == QLatin1String("Connect") || widget.text == QLatin1String("Disconnect")
                    || widget.text == QLatin1String("Reconnect") || widget.text == QLatin1String("Close")))
                return widget;
        return std::nullopt;
    }
    void quit()
    {
        quor.sendSignal(SIGTERM);
        EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    }
};

TEST_F(QuorDCCPeersTest, AChatIrssiOffersHasItsOwnTabWhereBothSidesTalk)
{
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    irssi->type(QStringLiteral("/dcc chat quor"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC CHAT connection with quor"), 30000)) << irssi->logs().toStdString();
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("Connected to 127.0.0.1"))) << quor.output().toStdString();
    // The chat's tab shows the own nick beside its input line, not an unknown one.
    std::optional<ShownWidget> nick;
    EXPECT_TRUE(waitUntil([&] {
        nick = quor.widgetNamed(QStringLiteral("nickButton"));
        return nick && nick->text == QStringLiteral("quor");
    })) << (nick ? nick->text.toStdString() : std::string("no nick button"));

    irssi->type(QString::fromUtf8("/msg =quor gr\xC3\xBC\xC3\x9F dich"));
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QString::fromUtf8("gr\xC3\xBC\xC3\x9F dich")));
    // Typed in the chat's input line. xdotool maps a non-ASCII key for the moment of its press,
    // and the program may read the press after the mapping is gone: it is pressed until the
    // input line shows it.
    ASSERT_TRUE(quor.type(QStringLiteral("caf"), false));
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("eacute"), [&] { return inputLine() != QStringLiteral("caf"); }));
    ASSERT_EQ(inputLine(), QStringLiteral("caf\u00e9"));
    ASSERT_TRUE(quor.type(QStringLiteral(" ok")));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("caf\u00e9 ok"), 20000)) << irssi->logs().toStdString();
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("caf\u00e9 ok")));
    // Actions both ways: shown as actions, never as the CTCP bytes.
    irssi->type(QStringLiteral("/action =quor waves back"));
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("waves back")));
    EXPECT_FALSE(chatView(QStringLiteral("irssi"))->find(QStringLiteral("ACTION")));
    ASSERT_TRUE(quor.type(QStringLiteral("/me dances")));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("quor dances"), 20000)) << irssi->logs().toStdString();
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("dances")));
    quor.screenshot(QStringLiteral("dcc-chat-window"));

    irssi->type(QStringLiteral("/dcc close chat quor"));
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("Error: remote end closed connection")));
    quit();
}

// A chat its peer closed closes like a query, from File > Close or from the toolbar, whose
// connection button offers nothing a chat has not (never "Connect").
TEST_F(QuorDCCPeersTest, AChatThePeerClosedClosesFromTheMenuAndTheToolbar)
{
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    for (const bool fromToolbar : {false, true}) {
        SCOPED_TRACE(fromToolbar ? "toolbar" : "File > Close");
        irssi->type(QStringLiteral("/dcc chat quor"));
        ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("Connected to 127.0.0.1"))) << quor.output().toStdString();
        irssi->type(QStringLiteral("/dcc close chat quor"));
        ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("Error: remote end closed connection")));
        std::optional<ShownWidget> button;
        ASSERT_TRUE(waitUntil([&] { return (button = connectionButton()) && button->text == QStringLiteral("Close"); }))
            << (button ? button->text.toStdString() : std::string("no connection button"));
        EXPECT_FALSE(quor.widget(QStringLiteral("QToolButton"), QStringLiteral("Connect")).has_value());
        if (fromToolbar) {
            ASSERT_TRUE(quor.clickOnce(*button));
        } else {
            ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+f"), [&] { return quor.openMenu().has_value(); }, QuorWindow::main()));
            const std::optional<ShownWidget> menu = quor.openMenu();
            ASSERT_TRUE(menu);
            std::optional<ShownMenuItem> close;
            for (const ShownMenuItem& item : menu->items)
                if (item.text.startsWith(QStringLiteral("Close irssi@")))
                    close = item;
            ASSERT_TRUE(close) << "no Close item for the chat in the File menu";
            EXPECT_TRUE(close->enabled);
            ASSERT_TRUE(quor.clickOnce(close->rect.center()));
        }
        ASSERT_TRUE(waitUntil([&] { return !chatView(QStringLiteral("irssi")).has_value(); }, 20000))
            << quor.output().toStdString();
        // Nothing opened a connection sheet.
        EXPECT_FALSE(quor.widget(QStringLiteral("QLabel"), QStringLiteral("Connect to a server")).has_value());
    }
    quit();
}

// With the settings a user starts with, an offer of a file that is already there is put to the
// user; once accepted, the question about the existing file comes with the offer's window gone.
TEST_F(QuorDCCPeersTest, TheExistingFileQuestionComesAfterTheOfferWindowHasGone)
{
    const QString inbox = quor.homeDir() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    ASSERT_TRUE(writeFile(inbox + QStringLiteral("/notes.txt"), "old notes\n"));
    startQuor({{QStringLiteral("DCCRecvFilePath"), inbox}});
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray bytes = numberedBytes(20000, 7919u);
    ASSERT_TRUE(writeFile(irssi->home() + QStringLiteral("/notes.txt"), bytes));
    irssi->type(QStringLiteral("/dcc send quor ") + irssi->home() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Send offering"))) << quor.output().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Accept")));
    ASSERT_TRUE(windowShown(QStringLiteral("Error!!"))) << quor.output().toStdString();
    EXPECT_TRUE(windowGone(QStringLiteral("DCC Send offering")));
    quor.screenshot(QStringLiteral("dcc-existing-file"));
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Overwrite")));
    ASSERT_TRUE(waitUntil([&] {
        QFile file(inbox + QStringLiteral("/notes.txt"));
        return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
    }, 30000)) << quor.output().toStdString();
    quit();
}

// A file there that is larger than the offer is another file: Resume on it is refused, saying so,
// and the question comes again; Overwrite then takes the offered file.
TEST_F(QuorDCCPeersTest, ResumeOverALargerFileIsRefusedAndTheQuestionComesAgain)
{
    const QString inbox = quor.homeDir() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    const QByteArray other(2000, 'o');
    ASSERT_TRUE(writeFile(inbox + QStringLiteral("/bigger.bin"), other));
    startQuor({{QStringLiteral("DCCRecvFilePath"), inbox}});
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray bytes = numberedBytes(1000, 7919u).left(1000);
    ASSERT_TRUE(writeFile(irssi->home() + QStringLiteral("/bigger.bin"), bytes));
    irssi->type(QStringLiteral("/dcc send quor ") + irssi->home() + QStringLiteral("/bigger.bin"));
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Send offering"))) << quor.describe().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Accept")));
    ASSERT_TRUE(windowShown(QStringLiteral("Error!!"))) << quor.describe().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Resume")));
    const auto told = [&] {
        for (const ShownWidget& widget : quor.widgets())
            if (widget.className == QLatin1String("QLabel") && widget.text.contains(QStringLiteral("larger than the one offered")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(told)) << quor.describe().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("OK")));
    // Asked again, with the other choices.
    ASSERT_TRUE(waitUntil([&] { return !told() && quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Overwrite")).has_value(); }))
        << quor.describe().toStdString();
    QFile kept(inbox + QStringLiteral("/bigger.bin"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), other);
    kept.close();
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Overwrite")));
    ASSERT_TRUE(waitUntil([&] {
        QFile file(inbox + QStringLiteral("/bigger.bin"));
        return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
    }, 30000)) << quor.output().toStdString();
    quit();
}

// Offers of files that are already there, with the settings a user starts with: they are asked
// about one at a time, the next offer waiting while the question about the existing file is open;
// Escape on that question, or closing it from its title bar, refuses that offer, and irssi is told.
TEST_F(QuorDCCPeersTest, OffersAreAskedOneAtATimeAndTheExistingFileQuestionLetsGo)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    const QString inbox = quor.homeDir() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    const QStringList names{QStringLiteral("first.txt"), QStringLiteral("second.txt")};
    for (const QString& name : names) {
        ASSERT_TRUE(writeFile(inbox + u'/' + name, "kept\n"));
        ASSERT_TRUE(writeFile(irssi->home() + u'/' + name, numberedBytes(5000, 7919u)));
    }
    startQuor({{QStringLiteral("DCCRecvFilePath"), inbox}});
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& name : names)
        irssi->type(QStringLiteral("/dcc send quor ") + irssi->home() + u'/' + name);
    // Both offers have come; the question about the first is shown, alone.
    ASSERT_TRUE(waitUntil([&] {
        for (const ShownView& view : quor.views())
            if (view.find(QStringLiteral("file second.txt size")))
                return true;
        return false;
    }, 30000)) << quor.describe().toStdString();
    const auto asked = [&](const QString& name) {
        const std::optional<ShownWidget> message = quor.widgetNamed(QStringLiteral("QuorPromptMessage"));
        return message && message->text.contains(QStringLiteral(" offer you the file %1?").arg(name));
    };
    ASSERT_TRUE(waitUntil([&] { return asked(names[0]); })) << quor.describe().toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        ASSERT_TRUE(waitUntil([&] { return asked(names[i]); })) << quor.describe().toStdString();
        ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Accept")));
        ASSERT_TRUE(windowShown(QStringLiteral("Error!!"))) << quor.describe().toStdString();
        // No other question is shown over it: the next offer waits.
        EXPECT_TRUE(windowGone(QStringLiteral("DCC Send offering"))) << quor.describe().toStdString();
        const std::optional<ShownWidget> cancel = quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Cancel"));
        EXPECT_TRUE(cancel && cancel->window == QStringLiteral("Error!!")) << quor.describe().toStdString();
        if (i == 0) {
            quor.screenshot(QStringLiteral("dcc-existing-file-alone"));
            ASSERT_TRUE(quor.keyOnce(QStringLiteral("Escape"), QuorWindow::titled(QStringLiteral("Error!!"))));
        } else {
            ASSERT_TRUE(quor.closeUntil(QuorWindow::titled(QStringLiteral("Error!!"))));
        }
        ASSERT_TRUE(windowGone(QStringLiteral("Error!!")));
        // irssi is told, as with Refuse: its offer ends.
        ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC aborted sending file %1 for quor").arg(names[i]), 20000))
            << irssi->logs().toStdString();
    }
    EXPECT_FALSE(quor.widgetNamed(QStringLiteral("QuorPromptMessage")).has_value()) << quor.describe().toStdString();
    // The files that were there are untouched.
    for (const QString& name : names) {
        QFile file(inbox + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("kept\n")) << name.toStdString();
    }
    quit();
}

// While a DCC chat is shown: an offer of a file with a very long name is asked in a window that
// fits the screen, the name cut with the whole of it in the tool tip; and the lines of a transfer
// that fails (naming its file) go to the connection, not into the chat with someone else.
TEST_F(QuorDCCPeersTest, LongNamesAreCutAndOtherTransfersStayOutOfAChat)
{
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    irssi->type(QStringLiteral("/dcc chat quor"));
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("Connected to 127.0.0.1"))) << quor.output().toStdString();

    // A name of 300 characters with right-to-left letters in it, as a peer may offer one.
    const QString longName = QString(150, u'n') + QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD") + QString(142, u'x')
        + QStringLiteral(".bin");
    irssi->type(QStringLiteral("/ctcp quor DCC SEND ") + longName + QStringLiteral(" 2130706433 5000 10"));
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Send offering"))) << quor.describe().toStdString();
    std::optional<ShownWidget> message;
    ASSERT_TRUE(waitUntil([&] { return (message = quor.widgetNamed(QStringLiteral("QuorPromptMessage"))).has_value(); }));
    EXPECT_FALSE(message->text.contains(longName));
    EXPECT_TRUE(message->text.contains(QChar(0x2026))) << message->text.toStdString();
    EXPECT_EQ(message->toolTip, QChar(0x2068) + longName + QChar(0x2069));
    const QRect screen(0, 0, 1280, 800);
    for (const QString& answer : {QStringLiteral("Accept"), QStringLiteral("Refuse")}) {
        const std::optional<ShownWidget> button = quor.widget(QStringLiteral("QPushButton"), answer);
        ASSERT_TRUE(button);
        EXPECT_TRUE(screen.contains(button->rect)) << answer.toStdString() << " is off the screen";
    }
    quor.screenshot(QStringLiteral("dcc-long-name"));
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Refuse")));
    ASSERT_TRUE(windowGone(QStringLiteral("DCC Send offering")));

    // An offer of a port nobody listens on: accepted, it fails.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = holder.serverPort();
    holder.close();
    irssi->type(QStringLiteral("/ctcp quor DCC SEND gone.bin 2130706433 %1 10").arg(closed));
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Send offering"))) << quor.describe().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Accept")));
    ASSERT_TRUE(windowGone(QStringLiteral("DCC Send offering")));
    // The failure names its file, in the connection's window (no channel of it was shown), once
    // the user turns to it.
    const auto consoleShows = [&](const QString& text) {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("127.0.0.1"));
        return view && view->find(text);
    };
    ASSERT_TRUE(quor.clickUntil([&] { return outlineRow(QStringLiteral("127.0.0.1")); },
                                [&] { return consoleShows(QStringLiteral("Transfer failed: Aborted (gone.bin)")); }))
        << quor.describe().toStdString();
    EXPECT_TRUE(consoleShows(QStringLiteral("DCC Send offer from irssi@127.0.0.1")));
    // Nothing of it was shown in the chat.
    ASSERT_TRUE(quor.clickUntil([&] { return outlineRow(QStringLiteral("irssi@")); },
                                [&] { return chatView(QStringLiteral("irssi")).has_value(); }))
        << quor.describe().toStdString();
    const std::optional<ShownView> chat = chatView(QStringLiteral("irssi"));
    for (const QString& text : {QStringLiteral("Transfer failed"), QStringLiteral("gone.bin"), QStringLiteral("DCC Send offer")})
        EXPECT_FALSE(chat->find(text)) << text.toStdString();
    // The chat's own connection said "Contacting host" too, with the chat's port.
    const QString contacting = QStringLiteral("Contacting host 127.0.0.1 on port %1").arg(closed);
    for (const ShownViewLine& line : chat->lines)
        EXPECT_FALSE(line.text.trimmed().endsWith(contacting)) << line.text.toStdString();
    quit();
}

TEST_F(QuorDCCPeersTest, TheChatSheetOffersAChatToIrssi)
{
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(quor.type(QStringLiteral("/dcc.chatpanel(irssi) { dcc.chat -a=127.0.0.1 $0 }")));
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Chat..."))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> popUp = quor.widgetNamed(QStringLiteral("connectionsPopUp"));
        return popUp && popUp->text.contains(QStringLiteral("(quor:"));
    }));
    quor.screenshot(QStringLiteral("dcc-chat-sheet"));
    const std::optional<ShownWidget> accept = quor.widgetNamed(QStringLiteral("acceptButton"));
    ASSERT_TRUE(accept && accept->enabled);
    ASSERT_TRUE(quor.clickOnce(*accept));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC CHAT from quor"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/dcc chat quor"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC CHAT connection with quor"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/msg =quor hello from irssi"));
    ASSERT_TRUE(chatShows(QStringLiteral("irssi"), QStringLiteral("hello from irssi")));
    quit();
}

TEST_F(QuorDCCPeersTest, TheSendPanelSendsAFileAndTheActivityWindowKeepsIt)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    const QString downloads = irssiDownloads();
    const QByteArray bytes = numberedBytes(3 * 1000 * 1000, 2654435761u);
    const QString path = quor.homeDir() + QStringLiteral("/report.bin");
    ASSERT_TRUE(writeFile(path, bytes));

    ASSERT_TRUE(quor.type(QStringLiteral("/dcc.sendpanel(irssi) { dcc.send -a=127.0.0.1 -b=$3 $0 $1 }")));
    ASSERT_TRUE(windowShown(QStringLiteral("Send File by DCC"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> nick = quor.widgetNamed(QStringLiteral("dccTargetNick"));
        return nick && nick->text == QStringLiteral("irssi");
    }));
    quor.screenshot(QStringLiteral("dcc-send-panel"));
    const std::optional<ShownWidget> ssl = quor.widgetNamed(QStringLiteral("dccUseSSL"));
    ASSERT_TRUE(ssl);
    EXPECT_EQ(ssl->text, QStringLiteral("Use secure connection (SSL/TLS)"));
    // The file's name in the panel's name field, which has the keyboard.
    ASSERT_TRUE(quor.type(path));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC SEND from quor"), 20000)) << irssi->logs().toStdString();

    // The activity window came forward (its box was ticked) with the live row.
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Activity Monitor")));
    ASSERT_TRUE(waitUntil([&] {
        const QList<ShownWidget> rows = activityRows();
        return rows.size() == 1 && rows.first().text.contains(QStringLiteral("Wait for the connection"));
    })) << quor.output().toStdString();
    EXPECT_TRUE(activityRows().first().text.startsWith(QStringLiteral("report.bin to irssi")));
    quor.screenshot(QStringLiteral("dcc-activity-live"));

    irssi->type(QStringLiteral("/dcc get quor report.bin"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(downloads + QStringLiteral("/report.bin")).size() == bytes.size(); }, 60000))
        << irssi->logs().toStdString();
    QFile received(downloads + QStringLiteral("/report.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_TRUE(received.readAll() == bytes);
    // The row is finished: its size, no progress.
    ASSERT_TRUE(waitUntil([&] {
        const QList<ShownWidget> rows = activityRows();
        return rows.size() == 1 && rows.first().text.endsWith(QStringLiteral("\n2.9 MB"));
    }, 20000)) << (activityRows().isEmpty() ? std::string() : activityRows().first().text.toStdString());

    // A second offer irssi does not take yet: two rows, the second live.
    const QString second = quor.homeDir() + QStringLiteral("/later.txt");
    ASSERT_TRUE(writeFile(second, "not yet\n"));
    ASSERT_TRUE(quor.type(QStringLiteral("/dcc.send -a=127.0.0.1 irssi ") + second, true, QuorWindow::main()));
    ASSERT_TRUE(waitUntil([&] { return activityRows().size() == 2; })) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("dcc-activity-two-rows"));
    quit();

    // Both rows were saved at quit: the unfinished one as incomplete.
    bool ok = false;
    const QByteArray json = runPython(QStringLiteral("import json, plistlib, sys\n"
                                                     "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))\n"),
                                      {quor.dataDir() + QStringLiteral("/dccentries.plist")}, &ok);
    ASSERT_TRUE(ok) << json.toStdString();
    const QJsonArray saved = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(saved.size(), 2) << json.toStdString();
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("QRFilePath")).toString(), path);
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("QRFileSize")).toInteger(), bytes.size());
    EXPECT_TRUE(saved.at(0).toObject().value(QStringLiteral("QRSending")).toBool());
    EXPECT_TRUE(saved.at(0).toObject().value(QStringLiteral("QRTransferCompleted")).toBool());
    EXPECT_FALSE(saved.at(1).toObject().value(QStringLiteral("QRTransferCompleted")).toBool(true));

    // After a restart the Window menu's item shows them again.
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+w"), [&] { return quor.openMenu().has_value(); }, QuorWindow::main()));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("d")));
    ASSERT_TRUE(windowShown(QStringLiteral("DCC Activity Monitor")));
    ASSERT_TRUE(waitUntil([&] { return activityRows().size() == 2; }));
    EXPECT_TRUE(activityRows().first().text.startsWith(QStringLiteral("report.bin to irssi\n2.9 MB")));
    quit();
}

TEST_F(QuorDCCPeersTest, ASendWithoutAFileOpensTheSendPanelAndIrssiReceivesThePick)
{
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    const QString downloads = irssiDownloads();
    const QByteArray bytes = numberedBytes(500 * 1000, 40503u);
    const QString path = quor.homeDir() + QStringLiteral("/picked.bin");
    ASSERT_TRUE(writeFile(path, bytes));

    // The typed switches show in the panel: the nick, the connection, -B and -S.
    ASSERT_TRUE(quor.type(QStringLiteral("/dcc.send -a=127.0.0.1 -b=2048 -s irssi")));
    ASSERT_TRUE(windowShown(QStringLiteral("Send File by DCC"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> nick = quor.widgetNamed(QStringLiteral("dccTargetNick"));
        const std::optional<ShownWidget> connection = quor.widgetNamed(QStringLiteral("dccConnection"));
        return nick && nick->text == QStringLiteral("irssi") && connection && connection->text.contains(QStringLiteral("(quor:"));
    }));
    const std::optional<ShownWidget> buffer = quor.widgetNamed(QStringLiteral("dccBuffer"));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->text, QStringLiteral("2048"));
    const std::optional<ShownWidget> ssl = quor.widgetNamed(QStringLiteral("dccUseSSL"));
    ASSERT_TRUE(ssl);
    EXPECT_TRUE(ssl->checked);
    quor.screenshot(QStringLiteral("dcc-send-command-panel"));
    // Plain DCC for irssi: the box is clicked off, and the pick goes out as a plain offer.
    ASSERT_TRUE(quor.clickOnce(QPoint(ssl->rect.left() + 8, ssl->rect.center().y()))); // on its box, left of the label
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> box = quor.widgetNamed(QStringLiteral("dccUseSSL"));
        return box && !box->checked;
    }));
    const std::optional<ShownWidget> name = quor.widgetNamed(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    ASSERT_TRUE(quor.clickOnce(*name));
    ASSERT_TRUE(quor.type(path));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC SEND from quor"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/dcc get quor picked.bin"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(downloads + QStringLiteral("/picked.bin")).size() == bytes.size(); }, 60000))
        << irssi->logs().toStdString();
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {path, downloads + QStringLiteral("/picked.bin")});
    ASSERT_TRUE(cmp.waitForFinished(30000));
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().toStdString();
    quit();
}

TEST_F(QuorDCCPeersTest, AReceiveWithoutAFileAsksWhereToSaveIt)
{
    startQuor();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(quor.type(QStringLiteral("/dcc.send -g=1234 -a=127.0.0.1 irssi")));
    ASSERT_TRUE(windowShown(QStringLiteral("Receive irssi's file as"))) << quor.output().toStdString();
    // The receive folder was never made: the panel opens in the home folder, offering no name.
    std::optional<ShownWidget> name;
    ASSERT_TRUE(waitUntil([&] { return (name = quor.widgetNamed(QStringLiteral("fileNameEdit"))).has_value(); }));
    EXPECT_TRUE(name->text.isEmpty()) << name->text.toStdString();
    quor.screenshot(QStringLiteral("dcc-save-panel"));
    ASSERT_TRUE(quor.clickOnce(*name));
    const QString path = quor.homeDir() + QStringLiteral("/incoming.bin");
    ASSERT_TRUE(quor.type(path));
    // The receive runs into the chosen file: it listens for irssi.
    ASSERT_TRUE(windowGone(QStringLiteral("Receive irssi's file as")));
    ASSERT_TRUE(waitUntil([&] {
        for (const ShownView& view : quor.views())
            if (view.find(QStringLiteral("Listening on interface")))
                return true;
        return false;
    })) << quor.output().toStdString();
    quit();
}

} // namespace
