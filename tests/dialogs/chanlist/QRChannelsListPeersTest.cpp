// The channel list window on a real server (ngircd with no join limit): a client of the test's
// own makes thousands of channels, some with topics, and the window lists them through the
// session's send layer with exact totals, joins a row and saves the list; the entries of another
// connection never mix in.
#include "IRCConnection.h"
#include "Peers.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"
#include "QRChannelListModel.h"
#include "QRChannelsListController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int ChannelCount = 5000;

// A plain client that stays in every channel it makes, so they live while the test runs.
class ChannelMaker {
public:
    bool connect(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(10000))
            return false;
        send("NICK maker\r\nUSER maker 0 * :maker\r\n");
        return readUntil(" 001 maker ");
    }
    // Makes count channels "#list0001"...; each tenth gets a topic with a colour and a tab.
    bool makeChannels(int count)
    {
        QByteArray line;
        for (int i = 1; i <= count; ++i) {
            const QByteArray name = "#list" + QByteArray::number(i).rightJustified(4, '0');
            line += (line.isEmpty() ? QByteArray("JOIN ") : QByteArray(",")) + name;
            if (line.size() > 400 || i == count) {
                send(line + "\r\n");
                line.clear();
            }
        }
        for (int i = 10; i <= count; i += 10)
            send("TOPIC #list" + QByteArray::number(i).rightJustified(4, '0') + " :\x03" "4topic\x03 " +
                 QByteArray::number(i) + "\tend\r\n");
        send("PING :made\r\n");
        return readUntil("PONG", 120000) && m_seen.contains("made");
    }

private:
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(10000);
    }
    bool readUntil(const QByteArray& text, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_seen.contains(text) && clock.elapsed() < timeoutMs) {
            if (m_socket.waitForReadyRead(500)) {
                m_seen += m_socket.readAll();
                // Only the tail is needed to find what comes next.
                if (m_seen.size() > 4096)
                    m_seen = m_seen.right(4096);
            }
        }
        return m_seen.contains(text);
    }
    QTcpSocket m_socket;
    QByteArray m_seen;
};

class QRChannelsListPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        Peers::NgircdConfig config;
        config.maxListSize = 2 * ChannelCount; // the whole list in one answer
        server = Peers::startNgircd(config, &why);
        if (!server)
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(maker.connect(server->port()));
        ASSERT_TRUE(maker.makeChannels(ChannelCount));
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("lister")));
        ASSERT_TRUE(connection);
        controller.setCurrentConnection(connection);
        window = std::make_unique<QRChannelsListController>(nullptr, &controller);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        SessionFixture::TearDown();
    }

    std::unique_ptr<RunningPeer> server;
    ChannelMaker maker;
    IRCConnection* connection = nullptr;
    std::unique_ptr<QRChannelsListController> window;
};

TEST_F(QRChannelsListPeersTest, ThousandsOfChannelsListWithExactTotalsAndTheWindowKeepsRunning)
{
    // The window keeps handling events while the entries come: a timer of its thread ticks while
    // it lists. (How long the thread is kept from its events is a figure of bench_channels_list.)
    int ticksWhileListing = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, &beat, [&] { ticksWhileListing += window->isListing(); });
    beat.start(0);
    ASSERT_TRUE(window->refresh());
    EXPECT_TRUE(window->isListing());
    EXPECT_FALSE(window->refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !window->isListing(); }, 120000));
    beat.stop();
    EXPECT_GT(ticksWhileListing, 0);
    EXPECT_TRUE(window->refreshButton()->isEnabled());

    // Every channel of the server: the maker in each, plus any the server has of its own.
    QRChannelListModel* model = window->model();
    EXPECT_EQ(model->keptChannels(), model->totalChannels());
    EXPECT_GE(model->totalChannels(), quint64(ChannelCount));
    EXPECT_EQ(model->rowCount(), int(model->keptChannels()));
    EXPECT_EQ(window->statsField()->text(), model->statsLine());
    int listed = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QRChannelListModel::Entry& entry = model->entryAt(row);
        if (entry.channel.startsWith(QStringLiteral("#list"))) {
            ++listed;
            EXPECT_EQ(entry.userCount, 1) << entry.channel.toStdString();
        }
    }
    EXPECT_EQ(listed, ChannelCount);
    // The topics lose their codes and stay one line.
    const QString tenth = QStringLiteral("#list0010");
    int tenthRow = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->entryAt(row).channel == tenth)
            tenthRow = row;
    }
    ASSERT_GE(tenthRow, 0);
    EXPECT_EQ(model->entryAt(tenthRow).topic, QStringLiteral("topic 10 end"));

    // Saved: one line per row with three fields.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("channels.txt"));
    ASSERT_TRUE(window->saveListTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), model->rowCount() + 1); // the last line ends the file
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines.at(i).count('\t'), 2) << lines.at(i).toStdString();
    // A save that cannot be written says so.
    EXPECT_FALSE(window->saveListTo(dir.filePath(QStringLiteral("missing/channels.txt"))));
    EXPECT_TRUE(window->findChild<QMessageBox*>(QStringLiteral("saveFailedAlert")));

    // A row joined goes to the listed server.
    window->table()->selectRow(tenthRow);
    window->joinChannel();
    EXPECT_TRUE(joinedChannel(connection, tenth));
}

TEST_F(QRChannelsListPeersTest, TheMinimumKeepsOnlyBiggerChannelsAndAnotherConnectionsListStaysOut)
{
    // A second session lists on its own: its entries do not reach the window.
    IRCConnection* other = nullptr;
    ASSERT_TRUE(connectAndJoin(loopbackProfile(server->port(), QStringLiteral("other"), 2), QStringLiteral("#list0001"),
                               &other));
    // #list0001 now has two users: the only one kept with at least 2.
    window->minUsersField()->setValue(2);
    // The busy bar shows only while the list comes, and keeps its room meanwhile: idle, an empty
    // bar beside the buttons reads as a field to type in.
    auto* progress = window->findChild<QProgressBar*>(QStringLiteral("progress"));
    auto* refreshButton = window->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(progress && refreshButton);
    const QPoint refreshAt = refreshButton->pos();
    EXPECT_FALSE(progress->isVisibleTo(window.get())) << "an idle window shows an empty bar";
    ASSERT_TRUE(window->refresh());
    EXPECT_TRUE(progress->isVisibleTo(window.get())) << "no busy bar while the list comes";
    other->setWaitForChannelsList(true);
    other->sendCommand(QStringLiteral("LIST"));
    ASSERT_TRUE(waitUntil([&] { return !window->isListing(); }, 120000));
    EXPECT_FALSE(progress->isVisibleTo(window.get())) << "the busy bar stays after the list";
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshButton->pos(), refreshAt);
    QRChannelListModel* model = window->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->entryAt(0).channel, QStringLiteral("#list0001"));
    EXPECT_EQ(model->keptUsers(), 2u);
    // Counted once: the other session's replies were not taken.
    EXPECT_LT(model->totalChannels(), quint64(2 * ChannelCount));
    EXPECT_GE(model->totalChannels(), quint64(ChannelCount));
    EXPECT_TRUE(waitUntil([&] { return !other->waitForChannelsList(); }, 120000));
}

TEST_F(QRChannelsListPeersTest, ClosingDuringTheListKeepsWhatCameAndTheWindowKeepsItsSize)
{
    const QSize size = window->size();
    auto* join = window->findChild<QPushButton*>(QStringLiteral("joinButton"));
    ASSERT_NE(join, nullptr);
    const QPoint joinAt = join->pos();
    QRChannelListModel* model = window->model();
    ASSERT_TRUE(window->refresh());
    // Closed as the first entries come, before the window showed them.
    ASSERT_TRUE(waitUntil([&] { return model->totalChannels() > 0; }, 120000));
    window->close();
    EXPECT_FALSE(window->isListing());
    const quint64 kept = model->keptChannels();
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(quint64(model->rowCount()), kept) << "rows received before the close were lost";
    EXPECT_EQ(window->statsField()->text(), model->statsLine());

    // The totals line grew with the list: the window and its buttons stay where they were.
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(join->pos(), joinAt);
}

TEST_F(QRChannelsListPeersTest, ATopicIsShownWithItsColours)
{
    ASSERT_TRUE(window->refresh());
    ASSERT_TRUE(waitUntil([&] { return !window->isListing(); }, 120000));
    QRChannelListModel* model = window->model();
    int row = -1;
    for (int i = 0; i < model->rowCount() && row < 0; ++i)
        if (model->entryAt(i).channel == QStringLiteral("#list0010"))
            row = i;
    ASSERT_GE(row, 0);
    const QRChannelListModel::Entry& entry = model->entryAt(row);
    EXPECT_EQ(entry.topic, QStringLiteral("topic 10 end"));
    // The colour code 4 makes "topic" red (the user's colour 4), as the channel's own topic bar shows it.
    const QColor red = QuorPreferences::sharedPreferences()->colorAtIndex(4);
    bool coloured = false;
    for (const AttributedText::Run& run : entry.styledTopic.runs())
        if (entry.styledTopic.string().mid(run.range.location, run.range.length) == QStringLiteral("topic"))
            coloured = run.attributes.value(TextAttributes::ForegroundColor).value<QColor>() == red;
    EXPECT_TRUE(coloured);
    // And the table draws it in that colour.
    QTableView* table = window->findChild<QTableView*>(QStringLiteral("channelsTable"));
    ASSERT_NE(table, nullptr);
    const QModelIndex topic = model->index(row, QRChannelListModel::TopicColumn);
    table->scrollTo(topic);
    QCoreApplication::processEvents();
    const QRect cell = table->visualRect(topic);
    ASSERT_FALSE(cell.isEmpty());
    const QImage image = table->viewport()->grab(cell).toImage();
    int redPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - red.red()) + std::abs(c.green() - red.green()) + std::abs(c.blue() - red.blue()) < 60)
                ++redPixels;
        }
    EXPECT_GT(redPixels, 3) << "the topic's colour is not drawn";
}

} // namespace
