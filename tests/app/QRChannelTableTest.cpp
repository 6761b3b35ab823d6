// The context outline on the offscreen platform: where the counter capsules go and what they
// read, the spinning indicators of connections being set up, the scroller's toggle, the header
// toggle, and the counts of unread lines and highlights the engine keeps, shown once and cleared
// for the channel being read.
#include "windows/WindowsTestSupport.h"
#include "QRDisplayRoad.h"
#include "QRScriptHost.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "outline/QRChannelTable.h"
#include "outline/QRChannelTableColumn.h"
#include "outline/QRChannelTableScroller.h"
#include "outline/QRContextChannelTableCell.h"
#include "outline/QRSpinningCell.h"
#include "outline/QRUsersTable.h"
#include "outline/QRUsersTableModel.h"
#include "QuorPreferences.h"
#include "IRCEngineServices.h"
#include "QRAction.h"
#include "QRActionManager.h"
#include "QRActionResponse.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

using Cell = QRContextChannelTableCell;

struct BlobCase {
    quint32 messages;
    quint32 highlights;
    bool joined;
    // Expected: the message capsule's start and length, the highlight capsule's start and text,
    // and the width left for the name (-1: no such capsule).
    qreal messageStart, messageLength, messageTextX;
    qreal highlightStart;
    const char* highlightText;
    qreal maxWidth;
};

// A 200-pixel-wide row at x = 10.
const BlobCase blobCases[] = {
    {0, 0, true, -1, -1, -1, -1, "", 200},
    {5, 0, true, 197, 6, 197, -1, "", 178},
    {12, 0, false, 197, 6, 194, -1, "", 178},
    {99, 0, true, 197, 6, 194, -1, "", 178},
    {100, 0, true, 192, 11, 189, -1, "", 173},
    {5, 3, true, 197, 6, 197, 175, "3", 154},
    {100, 3, true, 192, 11, 189, 170, "3", 149},
    {5, 99, true, 197, 6, 197, 175, "99", 154},
    {5, 100, true, 197, 6, 197, 171, "+", 150},
    {0, 100, true, -1, -1, -1, 193, "+", 172},
};

TEST(QRContextChannelTableCellTest, CountersTakeTheirPlaceFromTheRightEnd)
{
    const QRectF frame(10, 0, 200, 18);
    for (const BlobCase& c : blobCases) {
        SCOPED_TRACE(testing::Message() << c.messages << " unread, " << c.highlights << " highlights");
        Cell cell;
        cell.setObjectValue(QStringLiteral("#quor"));
        cell.setMessageBlobValue(c.messages, c.joined);
        cell.setHighlightsBlobValue(c.highlights);
        const Cell::Layout layout = cell.layoutForFrame(frame);
        EXPECT_EQ(layout.hasMessages, c.messageStart >= 0);
        if (layout.hasMessages) {
            EXPECT_EQ(layout.messages.start, c.messageStart);
            EXPECT_EQ(layout.messages.length, c.messageLength);
            EXPECT_EQ(layout.messages.textOrigin.x(), c.messageTextX);
            EXPECT_EQ(layout.messages.text, QString::number(c.messages));
            EXPECT_EQ(layout.messages.color, c.joined ? Cell::JoinedColor : Cell::UnjoinedColor);
            EXPECT_LE(layout.messages.bounds().right(), frame.right());
        }
        EXPECT_EQ(layout.hasHighlights, c.highlightStart >= 0);
        if (layout.hasHighlights) {
            EXPECT_EQ(layout.highlights.start, c.highlightStart);
            EXPECT_EQ(layout.highlights.text, QString::fromLatin1(c.highlightText));
            EXPECT_EQ(layout.highlights.color, Cell::HighlightColor);
            if (layout.hasMessages) {
                EXPECT_LE(layout.highlights.bounds().right(), layout.messages.bounds().left());
            }
        }
        EXPECT_EQ(layout.maxWidth, c.maxWidth);
        EXPECT_EQ(layout.nameRect.left(), 13);
        EXPECT_LE(layout.nameRect.right(), frame.left() + c.maxWidth);
        if (layout.hasHighlights) {
            EXPECT_LE(layout.nameRect.right(), layout.highlights.bounds().left());
        }
    }
}

// An unread count of four digits or more is drawn whole inside its capsule, in the font it is
// drawn in, and the capsule inside the row; the highlight capsule and the name keep left of it.
TEST(QRContextChannelTableCellTest, CountsOfFourDigitsAndMoreFitTheirCapsule)
{
    const QRectF frame(10, 0, 200, 18);
    const QFontMetricsF metrics(Cell::blobFont());
    for (const quint32 count : {1000u, 1799u, 65535u, 1234567u, 4294967295u}) {
        SCOPED_TRACE(testing::Message() << count << " unread");
        Cell cell;
        cell.setObjectValue(QStringLiteral("#quor"));
        cell.setMessageBlobValue(count, false);
        cell.setHighlightsBlobValue(5);
        const Cell::Layout layout = cell.layoutForFrame(frame);
        ASSERT_TRUE(layout.hasMessages);
        EXPECT_EQ(layout.messages.text, QString::number(count));
        const QRectF capsule = layout.messages.bounds();
        const qreal textLeft = layout.messages.textOrigin.x();
        const qreal textRight = textLeft + metrics.horizontalAdvance(layout.messages.text);
        EXPECT_GE(textLeft, capsule.left()) << "from " << textLeft << " in " << capsule.left() << ".." << capsule.right();
        EXPECT_LE(textRight, capsule.right()) << "to " << textRight << " in " << capsule.left() << ".." << capsule.right();
        EXPECT_LE(capsule.right(), frame.right());
        EXPECT_LE(layout.highlights.bounds().right(), capsule.left());
        EXPECT_LE(layout.nameRect.right(), layout.highlights.bounds().left());
    }
}

// The colour of the pixel at (x, y) of a 220 x 18 row drawn with those counts.
QColor drawnPixel(quint32 messages, quint32 highlights, bool joined, int x, int y)
{
    QImage image(220, 18, QImage::Format_ARGB32);
    image.fill(Qt::white);
    Cell cell;
    cell.setObjectValue(QStringLiteral("#quor"));
    cell.setMessageBlobValue(messages, joined);
    cell.setHighlightsBlobValue(highlights);
    QPainter painter(&image);
    cell.drawWithFrame(&painter, QRectF(0, 0, 220, 18), false);
    painter.end();
    return image.pixelColor(x, y);
}

TEST(QRContextChannelTableCellTest, DrawsTheCapsulesInTheirColours)
{
    // Right of the text, inside the rounded end of each capsule.
    EXPECT_EQ(drawnPixel(5, 0, true, 217, 9).rgb(), Cell::JoinedColor.rgb());
    EXPECT_EQ(drawnPixel(5, 0, false, 217, 9).rgb(), Cell::UnjoinedColor.rgb());
    EXPECT_EQ(drawnPixel(5, 7, true, 195, 9).rgb(), Cell::HighlightColor.rgb());
    EXPECT_EQ(drawnPixel(0, 0, true, 217, 9).rgb(), QColor(Qt::white).rgb());
    // Without a name nothing is drawn at all.
    QImage image(60, 18, QImage::Format_ARGB32);
    image.fill(Qt::white);
    Cell empty;
    empty.setMessageBlobValue(5, true);
    QPainter painter(&image);
    empty.drawWithFrame(&painter, QRectF(0, 0, 60, 18), false);
    painter.end();
    EXPECT_EQ(image.pixelColor(53, 9), QColor(Qt::white));
    EXPECT_TRUE(empty.cellSize().isEmpty());
}

TEST(QRChannelTableColumnTest, HandsOutSpinningCellsOnlyForItemsThatHaveOne)
{
    QRChannelTableColumn column(QStringLiteral("Leave"));
    QSignalSpy redraws(&column, &QRChannelTableColumn::needsDisplay);
    column.startSpinningForItem(QStringLiteral("none"));
    column.stopSpinningForItem(QStringLiteral("none"));
    column.removeSpinningCellForItem(QStringLiteral("none"));
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_EQ(column.spinningCellForItem(QStringLiteral("none")), nullptr);

    column.setSpinningCellForItem(QStringLiteral("1"));
    QRSpinningCell* cell = column.spinningCellForItem(QStringLiteral("1"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->size(), QSize(14, 14));
    EXPECT_TRUE(cell->isAnimating());
    column.stopSpinningForItem(QStringLiteral("1"));
    EXPECT_FALSE(cell->isAnimating());
    column.startSpinningForItem(QStringLiteral("1"));
    EXPECT_TRUE(cell->isAnimating());
    EXPECT_GT(redraws.count(), 0);
    EXPECT_TRUE(QSignalSpy(cell, &QRSpinningCell::frameAdvanced).wait(2000)); // it turns on its own

    column.removeSpinningCellForItem(QStringLiteral("1"));
    EXPECT_EQ(column.spinningCellForItem(QStringLiteral("1")), nullptr);
    EXPECT_EQ(column.spinningCellCount(), 0);
}

TEST(QRChannelTableTest, NeverTakesFocusAndTogglesItsHeaderAndScrollerTip)
{
    QRChannelTable table;
    table.setColumnCount(2);
    EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(table.leaveTableColumn()->identifier(), QStringLiteral("Leave"));

    QAction* toggle = table.showHideTableColumnsAction();
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Table Columns"));
    toggle->trigger();
    EXPECT_TRUE(table.header()->isHidden());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Table Columns"));
    toggle->trigger();
    EXPECT_FALSE(table.header()->isHidden());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Table Columns"));

    QToolButton* button = table.scroller()->toggleButton();
    QSignalSpy moves(table.scroller(), &QRChannelTableScroller::moveChannelTable);
    const QString first = button->toolTip();
    button->click();
    EXPECT_NE(button->toolTip(), first);
    button->click();
    EXPECT_EQ(button->toolTip(), first);
    EXPECT_EQ(moves.count(), 2);
}

TEST(QRChannelTableTest, RecordsWhenItIsCollapsedToNoHeight)
{
    QRChannelTable table;
    table.resize(100, 100);
    table.show();
    EXPECT_FALSE(table.isCollapsed());
    table.setMinimumHeight(0);
    table.resize(100, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(table.isCollapsed());
}

// Records the region of each paint of a widget.
class ChannelTablePaintRecorder : public QObject {
public:
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// count rows named "#row0", "#row1", ... at the top level of table.
QList<QTreeWidgetItem*> addRows(QRChannelTable& table, int count)
{
    table.setColumnCount(1);
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < count; ++i)
        rows.append(new QTreeWidgetItem(&table, {QStringLiteral("#row%1").arg(i)}));
    return rows;
}

// Shows table at a size that holds its rows, waits until it is on screen and drawn, and only then
// has recorder hear of its paints.
::testing::AssertionResult showAndRecordPaints(QRChannelTable& table, ChannelTablePaintRecorder& recorder)
{
    table.resize(200, 300);
    table.show();
    if (!QTest::qWaitForWindowExposed(&table))
        return ::testing::AssertionFailure() << "the table was never shown";
    QCoreApplication::processEvents();
    table.viewport()->installEventFilter(&recorder);
    return ::testing::AssertionSuccess();
}

// A burst asks for the same row on every line: the rows asked are drawn once the events in hand
// are done, those alone, and a row removed in the meantime is skipped.
TEST(QRChannelTableTest, RedrawsTheRowsAskedOnceTheEventsInHandAreDone)
{
    QRChannelTable table;
    const QList<QTreeWidgetItem*> rows = addRows(table, 6);
    ChannelTablePaintRecorder recorder;
    ASSERT_TRUE(showAndRecordPaints(table, recorder));
    for (int line = 0; line < 500; ++line) {
        table.redisplayItem(rows[1]);
        table.redisplayItem(rows[4]);
    }
    QTRY_VERIFY(recorder.paints > 0);
    QCoreApplication::processEvents();
    const QRect second = table.visualItemRect(rows[1]);
    const QRect fifth = table.visualItemRect(rows[4]);
    EXPECT_TRUE(recorder.painted.contains(QRect(0, second.y(), table.viewport()->width(), second.height())));
    EXPECT_TRUE(recorder.painted.contains(QRect(0, fifth.y(), table.viewport()->width(), fifth.height())));
    for (int i : {0, 2, 3, 5})
        EXPECT_FALSE(recorder.painted.intersects(table.visualItemRect(rows[i]))) << i;

    // A row asked for and removed before the events are done.
    table.redisplayItem(rows[3]);
    table.redisplayItem(rows[5]);
    delete rows[5];
    delete rows[3];
    QCoreApplication::processEvents();
    table.redisplayItem(rows[2]);
    recorder.painted = QRegion();
    recorder.paints = 0;
    QTRY_VERIFY(recorder.paints > 0);
    const QRect third = table.visualItemRect(rows[2]);
    EXPECT_TRUE(recorder.painted.contains(QRect(0, third.y(), table.viewport()->width(), third.height())));
}

// An indicator's frame draws its own row again and asks for no other: not the rows of connections
// that are not being set up, however many there are; nor when rows came and went, moved, or got
// their context's identifier after the indicator started.
TEST(QRChannelTableTest, AnIndicatorsFrameDrawsItsRowAloneAgain)
{
    QRChannelTable table;
    QList<QTreeWidgetItem*> rows = addRows(table, 8);
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setData(0, QRChannelTable::ContextIDRole, QString::number(i));
    ChannelTablePaintRecorder recorder;
    ASSERT_TRUE(showAndRecordPaints(table, recorder));
    QRChannelTableColumn* column = table.leaveTableColumn();
    const auto rowRect = [&](QTreeWidgetItem* row) {
        const QRect rect = table.visualItemRect(row);
        return QRect(0, rect.y(), table.viewport()->width(), rect.height());
    };
    // Waits for frames of the indicator of id while recording what is drawn: its row is drawn
    // again, and none of stillRows is.
    const auto expectOnlyRowDrawn = [&](const QString& id, QTreeWidgetItem* row, const QList<QTreeWidgetItem*>& stillRows) {
        // What rows coming and going drew first.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QSignalSpy frames(column->spinningCellForItem(id), &QRSpinningCell::frameAdvanced);
        recorder.painted = QRegion();
        recorder.paints = 0;
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3 && recorder.painted.contains(rowRect(row)), 10000);
        for (QTreeWidgetItem* still : stillRows)
            EXPECT_FALSE(recorder.painted.intersects(table.visualItemRect(still))) << still->text(0).toStdString();
    };

    table.addSpinningCellForItem(QStringLiteral("5"));
    expectOnlyRowDrawn(QStringLiteral("5"), rows[5], {rows[0], rows[1], rows[2], rows[3], rows[4], rows[6], rows[7]});

    // Rows above it go: it moves up and is still the one drawn.
    delete rows.takeAt(0);
    delete rows.takeAt(0);
    expectOnlyRowDrawn(QStringLiteral("5"), rows[3], {rows[0], rows[1], rows[2], rows[4], rows[5]});

    // An indicator started before its row is there, for a row given its identifier after it came.
    table.addSpinningCellForItem(QStringLiteral("9"));
    QCoreApplication::processEvents();
    table.removeSpinningCellForItem(QStringLiteral("5"));
    auto* late = new QTreeWidgetItem(&table, {QStringLiteral("#late")});
    late->setData(0, QRChannelTable::ContextIDRole, QStringLiteral("9"));
    rows.append(late);
    expectOnlyRowDrawn(QStringLiteral("9"), late, {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]});
}

// A row is drawn again for new lines only when the counters its name cell would show differ from
// those it was last drawn with: a change of any of them draws it, none leaves it as it is.
TEST(QRChannelTableTest, RedrawsARowForNewLinesOnlyWhenItsCountersChanged)
{
    struct Shown {
        quint32 messages;
        quint32 highlights;
        bool joined;
    };
    const struct {
        const char* name;
        Shown now;
        bool drawn;
    } cases[] = {
        {"the same counters", {4, 1, true}, false},
        {"one more line", {5, 1, true}, true},
        {"one more highlight", {4, 2, true}, true},
        {"read: back to 0", {0, 0, true}, true},
        {"parted: another colour", {4, 1, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRChannelTable table;
        const QList<QTreeWidgetItem*> rows = addRows(table, 3);
        QHash<QTreeWidgetItem*, Shown> counters;
        for (QTreeWidgetItem* row : rows)
            counters.insert(row, {4, 1, true});
        table.setWillDisplayCell([&counters](Cell& cell, QTreeWidgetItem* item) {
            const Shown shown = counters.value(item);
            cell.setMessageBlobValue(shown.messages, shown.joined);
            cell.setHighlightsBlobValue(shown.highlights);
        });
        ChannelTablePaintRecorder recorder;
        ASSERT_TRUE(showAndRecordPaints(table, recorder));
        counters[rows[1]] = c.now;
        table.redisplayItemIfCountersChanged(rows[1]);
        table.redisplayItemIfCountersChanged(rows[2]);
        if (c.drawn)
            QTRY_VERIFY(recorder.paints > 0);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        const QRect second = table.visualItemRect(rows[1]);
        EXPECT_EQ(recorder.painted.contains(QRect(0, second.y(), table.viewport()->width(), second.height())), c.drawn);
        EXPECT_FALSE(recorder.painted.intersects(table.visualItemRect(rows[2])));
        if (c.drawn) {
            // Drawn with them, the row is not drawn again for the same counters.
            recorder.painted = QRegion();
            table.redisplayItemIfCountersChanged(rows[1]);
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();
            EXPECT_TRUE(recorder.painted.isEmpty());
        }
    }
}

class OutlineCountersTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        IRCEngineServices::setActions(&actions);
        // ana says many lines within a second here.
        QuorPreferences::sharedPreferences()->setFloodProtection(false);
    }
    void TearDown() override
    {
        QuorPreferences::sharedPreferences()->setFloodProtection(true);
        IRCEngineServices::setActions(nullptr);
        WindowsTest::TearDown();
    }

    QTreeWidgetItem* rowOf(QRContext* context) const
    {
        for (QTreeWidgetItemIterator it(controller->channelTable()); *it; ++it) {
            if ((*it)->data(0, QRChannelTable::ContextIDRole).toString() == context->stringContextID())
                return *it;
        }
        return nullptr;
    }

    // The counters the outline's data source sets on the row's name cell.
    std::pair<quint32, quint32> counters(QRContext* context) const
    {
        Cell cell;
        QTreeWidgetItem* row = rowOf(context);
        EXPECT_NE(row, nullptr);
        controller->channelTable()->willDisplayCell()(cell, row);
        return {cell.messageBlobValue(), cell.highlightsBlobValue()};
    }

    // A line ana says in channel, received by the connection's parser.
    void says(const IRCChannelPtr& channel, const QString& text)
    {
        line(QStringLiteral(":ana!ana@host PRIVMSG %1 :%2").arg(channel->contextName(), text));
    }

    // The user's rule that highlights the lines holding word.
    void highlightLinesWith(const QString& word)
    {
        auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
        rule->setAllConditionsMustBeSatisfied(true);
        rule->addConditionMessage(word, QRAction::Contains);
        QRActionResponse highlight(QRActionResponse::Highlight);
        highlight.setHighlightColor(QColor(255, 0, 128));
        rule->addResponse(highlight);
        actions.addAction(rule);
    }

    QTemporaryDir dir;
    QRActionManager actions{dir.filePath(QStringLiteral("Actions.plist"))};
};

// Each line is counted once, by the engine as it arrives; the outline shows the counts and the
// main window keeps those of the channel being read at 0, also after it is left.
TEST_F(OutlineCountersTest, CountsEachLineOnceAndNoneOfTheChannelBeingRead)
{
    highlightLinesWith(QStringLiteral("look"));
    const IRCChannelPtr one = joinedChannel(QStringLiteral("#one"), QStringLiteral("ana me"));
    const IRCChannelPtr two = joinedChannel(QStringLiteral("#two"), QStringLiteral("ana me"));
    one->setIsJoined(true);
    two->setIsJoined(true);
    controller->reloadOutline();
    controller->toggleContext(one.get());

    says(one, QStringLiteral("seen here"));
    says(two, QStringLiteral("first"));
    says(two, QStringLiteral("me: look"));
    EXPECT_EQ(counters(one.get()), std::make_pair(0u, 0u));
    EXPECT_EQ(counters(two.get()), std::make_pair(2u, 1u));
    EXPECT_EQ(counters(connection.get()), std::make_pair(0u, 0u));
    EXPECT_EQ(two->statistic(QRContext::Statistic::UnreadMessages), 2u);

    Cell cell;
    controller->channelTable()->willDisplayCell()(cell, rowOf(two.get()));
    EXPECT_TRUE(cell.joinColor());
    two->setIsJoined(false);
    controller->channelTable()->willDisplayCell()(cell, rowOf(two.get()));
    EXPECT_FALSE(cell.joinColor());
    two->setIsJoined(true);

    // Shown, #two's lines are read; what it says while shown is read too.
    controller->selectContext(two.get());
    EXPECT_EQ(controller->currentContext(), two.get());
    EXPECT_EQ(counters(two.get()), std::make_pair(0u, 0u));
    says(two, QStringLiteral("read as it comes"));
    says(two, QStringLiteral("look here"));
    EXPECT_EQ(counters(two.get()), std::make_pair(0u, 0u));
    // Lines the engine counted that are still on their way to the view show no count either.
    two->setStatistic(QRContext::Statistic::UnreadMessages, 7);
    two->setStatistic(QRContext::Statistic::UnreadHighlights, 2);
    EXPECT_EQ(counters(two.get()), std::make_pair(0u, 0u));
    says(two, QStringLiteral("and shown"));
    EXPECT_EQ(two->statistic(QRContext::Statistic::UnreadMessages), 0u);
    says(one, QStringLiteral("now unread"));
    EXPECT_EQ(counters(one.get()), std::make_pair(1u, 0u));

    // Back to #one: #two starts from 0 and counts what comes after.
    controller->selectContext(one.get());
    EXPECT_EQ(counters(one.get()), std::make_pair(0u, 0u));
    EXPECT_EQ(counters(two.get()), std::make_pair(0u, 0u));
    says(two, QStringLiteral("after leaving"));
    EXPECT_EQ(counters(two.get()), std::make_pair(1u, 0u));
}

// 1,799 unread lines in the outline as it draws them: the row's capsule is as wide as the four
// digits need, and ends inside the row.
TEST_F(OutlineCountersTest, AFourDigitUnreadCountGetsACapsuleItsDigitsFit)
{
    const IRCChannelPtr one = joinedChannel(QStringLiteral("#one"), QStringLiteral("ana me"));
    const IRCChannelPtr two = joinedChannel(QStringLiteral("#two"), QStringLiteral("ana me"));
    two->setIsJoined(true);
    controller->reloadOutline();
    controller->toggleContext(one.get());
    two->setStatistic(QRContext::Statistic::UnreadMessages, 1799);
    EXPECT_EQ(counters(two.get()), std::make_pair(1799u, 0u));

    QRChannelTable* table = controller->channelTable();
    table->resize(220, 300);
    const QRect row = table->visualItemRect(rowOf(two.get()));
    ASSERT_FALSE(row.isEmpty());
    const QImage image = table->viewport()->grab().toImage();
    // The columns of the row where the capsule shows (its colour, around the white digits).
    int first = -1;
    int last = -1;
    for (int y = row.top(); y <= row.bottom() && y < image.height(); ++y) {
        for (int x = row.left(); x <= row.right() && x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == Cell::JoinedColor.rgb()) {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    ASSERT_GE(first, 0) << "no capsule drawn in the row";
    const qreal digits = QFontMetricsF(Cell::blobFont()).horizontalAdvance(QStringLiteral("1799"));
    EXPECT_GE(last - first + 1, digits) << "a capsule " << (last - first + 1) << " pixels wide for digits " << digits
                                        << " wide";
    EXPECT_LE(last, row.right());
}

TEST_F(OutlineCountersTest, AConnectionSpinsFromSetUpUntilRegisteredOrClosed)
{
    QRChannelTableColumn* spinning = controller->channelTable()->leaveTableColumn();
    const QString id = connection->stringContextID();
    NotificationCenter::defaultCenter()->post(IRCConnection::ConnectionWillEstablishing, connection.get());
    ASSERT_NE(spinning->spinningCellForItem(id), nullptr);
    EXPECT_TRUE(spinning->spinningCellForItem(id)->isAnimating());
    EXPECT_NE(rowOf(connection.get()), nullptr);
    NotificationCenter::defaultCenter()->post(IRCConnection::ConnectionDidEstablished, connection.get());
    EXPECT_NE(spinning->spinningCellForItem(id), nullptr);
    NotificationCenter::defaultCenter()->post(IRCConnection::ConnectionDidRegistered, connection.get());
    EXPECT_EQ(spinning->spinningCellForItem(id), nullptr);

    NotificationCenter::defaultCenter()->post(IRCConnection::ConnectionWillEstablishing, connection.get());
    controller->removeSpinningCellForItem(id); // the name lookup failed
    EXPECT_EQ(spinning->spinningCellForItem(id), nullptr);
}

TEST_F(OutlineCountersTest, TheScrollerMovesTheOutlineIntoTheDrawerAndBack)
{
    QRChannelTable* table = controller->channelTable();
    QWidget* home = table->parentWidget();
    table->scroller()->toggleButton()->click();
    EXPECT_EQ(controller->channelDrawer()->widget(), table);
    table->scroller()->toggleButton()->click();
    EXPECT_EQ(table->parentWidget(), home);
    EXPECT_EQ(controller->channelDrawer()->widget(), nullptr);
}

QStringList usersRows(const QAbstractItemModel* model)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data().toString() + model->index(row, 1).data().toString());
    return rows;
}

TEST_F(OutlineCountersTest, ModeChangesAndJoinsTouchOnlyTheirRowsOfTheUsersTable)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#big"), QStringLiteral("ana @bob cid"));
    controller->toggleContext(channel.get());
    const QAbstractItemModel* model = controller->usersTable()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    line(":bob!b@h MODE #big +o-v+v cid ana ana");
    line(":dan!d@h JOIN #big");
    flushMainThread();
    EXPECT_EQ(usersRows(model), (QStringList{QStringLiteral("+ana"), QStringLiteral("@bob"), QStringLiteral("@cid"),
                                            QStringLiteral("dan")}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(controller->usersTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Users (4)"));
}

TEST_F(OutlineCountersTest, HeaderClicksSortTheUsersAndAreRemembered)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#big"), QStringLiteral("ana @bob +cid"));
    controller->toggleContext(channel.get());
    QHeaderView* header = controller->usersTable()->horizontalHeader();
    const auto settings = [] { return QuorPreferences::sharedPreferences()->usersTableSettings(); };
    header->sectionClicked(QRUsersTableModel::StatusColumn);
    EXPECT_EQ(settings().value(QStringLiteral("OrderedColumn")).toString(), QStringLiteral("Status"));
    EXPECT_EQ(usersRows(controller->usersTable()->model()),
              (QStringList{QStringLiteral("ana"), QStringLiteral("+cid"), QStringLiteral("@bob")}));
    header->sectionClicked(QRUsersTableModel::StatusColumn);
    EXPECT_FALSE(settings().value(QStringLiteral("AscendingOrder")).toBool());
    EXPECT_EQ(usersRows(controller->usersTable()->model()),
              (QStringList{QStringLiteral("@bob"), QStringLiteral("+cid"), QStringLiteral("ana")}));
    header->sectionClicked(QRUsersTableModel::UsersColumn);
    EXPECT_EQ(usersRows(controller->usersTable()->model()),
              (QStringList{QStringLiteral("ana"), QStringLiteral("@bob"), QStringLiteral("+cid")}));
}

} // namespace
