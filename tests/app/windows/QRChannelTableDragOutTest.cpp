// Dragging a channel row out of the main window's outline: let go outside the outline it asks
// for a separate window, let go inside it or started on a connection's row it does not.
#include "outline/QRChannelTable.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// One drag to try: where it starts, where it is let go, and the context ids the outline should
// report. An empty list means that no signal is expected.
struct Drag {
    const char* what;
    bool fromChannelRow;
    bool releasedOutside;
    QStringList expected;
};

} // namespace

TEST(QRChannelTableDragOutTest, OnlyAChannelRowLetGoOutsideAsksForAWindow)
{
    const Drag drags[] = {
        {"channel row out", true, true, {QStringLiteral("12")}},
        {"channel row inside", true, false, {}},
        {"connection row out", false, true, {}},
    };
    for (const Drag& drag : drags) {
        // A new table for each case keeps selection and drag state from one case out of the next.
        QRChannelTable table;
        table.setColumnCount(1);
        auto* connection = new QTreeWidgetItem(&table, {QStringLiteral("server")});
        connection->setData(0, QRChannelTable::ContextIDRole, QStringLiteral("11"));
        auto* channel = new QTreeWidgetItem(connection, {QStringLiteral("#quor")});
        channel->setData(0, QRChannelTable::ContextIDRole, QStringLiteral("12"));
        connection->setExpanded(true);
        table.resize(200, 300);
        table.show();
        // The tree has to be laid out before visualItemRect gives usable positions for the rows.
        QApplication::processEvents();
        QSignalSpy out(&table, &QRChannelTable::rowDraggedOut);
        QWidget* viewport = table.viewport();
        const QPoint start = table.visualItemRect(drag.fromChannelRow ? channel : connection).center();
        // The outside point is 80 pixels past the right edge of the viewport. The inside one is 60
        // pixels below the start, far enough to be a real drag.
        const QPoint end = drag.releasedOutside ? QPoint(viewport->width() + 80, start.y() + 40) : start + QPoint(0, 60);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        // A first short move stays inside the outline, so the drag is under way before the pointer
        // leaves it.
        QTest::mouseMove(viewport, start + QPoint(0, 20));
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
        // All reported ids are gathered, so a repeated signal or one with the connection's id, 11,
        // fails as clearly as a missing one.
        QStringList ids;
        for (const QList<QVariant>& signal : out)
            ids.append(signal.at(0).toString());
        EXPECT_EQ(ids, drag.expected) << drag.what;
    }
}
