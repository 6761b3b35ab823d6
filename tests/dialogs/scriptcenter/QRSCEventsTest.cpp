// The events pane: the first handler of a named event made with the chooser, of a numeric one by
// its number (kept as three digits); edits committed to the event manager and "Events.plist";
// clashing renames refused; handlers added elsewhere shown while the editing area keeps the
// selected handler.
#include "ScriptCenterFixture.h"
#include "QRSCEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QJsonArray>
#include <thread>

namespace {

class EventsPaneTest : public ScriptCenterFixture {
protected:
    QRSCEvents* pane() const { return qobject_cast<QRSCEvents*>(center->currentPane()); }
    static QREventManager* events() { return QREventManager::sharedEventManager(); }
    static QStringList names(const QREventList& list)
    {
        QStringList result;
        for (const QREventPtr& handler : list)
            result.append(handler->name());
        return result;
    }
};

TEST_F(EventsPaneTest, TheFirstHandlerOfANamedEventIsChosenFromTheKnownEvents)
{
    openCenter(QRSCenterController::Events);
    select(pane()->groupRow(false));
    pane()->validateMenu();
    EXPECT_TRUE(pane()->addAction()->isEnabled());
    EXPECT_FALSE(pane()->removeAction()->isEnabled());
    answerNextDialog([](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(input->comboBoxItems().contains(QStringLiteral("OnChannelMessage")));
        input->setTextValue(QStringLiteral("OnJoin"));
        input->accept();
    });
    pane()->addEvent();
    ASSERT_EQ(names(events()->eventsForEventType(QStringLiteral("OnJoin"))), QStringList{"<event name>"});
    QTreeWidgetItem* row = outline()->currentItem();
    ASSERT_NE(pane()->handlerOf(row), nullptr);
    // Code typed and the handler disabled reach the manager and the file when the selection moves.
    typeCode(QStringLiteral("echo Joined $0"));
    pane()->disableBox()->click();
    select(pane()->groupRow(true));
    const QREventPtr stored = events()->eventWithName(QStringLiteral("<event name>"), QStringLiteral("OnJoin"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->code(), QStringLiteral("echo Joined $0"));
    EXPECT_FALSE(stored->isEnabled());
    const QJsonValue file = ScriptCenterFixture::stored(QREventManager::FileName);
    EXPECT_TRUE(QJsonDocument(file.toArray()).toJson().contains("echo Joined $0")) << QJsonDocument(file.toArray()).toJson().constData();
}

TEST_F(EventsPaneTest, NumericEventsAreNumbersUpTo999KeptAsThreeDigits)
{
    openCenter(QRSCenterController::Events);
    for (const char* refused : {"1000", "12a", "", "-1", " 1"})
        EXPECT_FALSE(pane()->addNumericEvent(QString::fromUtf8(refused))) << refused;
    EXPECT_TRUE(events()->rawEvents().isEmpty());
    ASSERT_TRUE(pane()->addNumericEvent(QStringLiteral("1")));
    EXPECT_EQ(names(events()->rawEventsForEventType(QStringLiteral("001"))), QStringList{"<event name>"});
    EXPECT_EQ(events()->rawEvents().keys(), QStringList{"001"});
    // A second handler made from the event's row.
    QTreeWidgetItem* eventRow = pane()->eventRow(true, QStringLiteral("001"));
    ASSERT_NE(eventRow, nullptr);
    select(eventRow);
    pane()->addEvent();
    EXPECT_EQ(names(events()->rawEventsForEventType(QStringLiteral("001"))), (QStringList{"<event name>", "<event name>1"}));
}

TEST_F(EventsPaneTest, ARenameToAnotherHandlersExactNameIsRefused)
{
    events()->addEventWithName(QStringLiteral("one"), QStringLiteral("echo 1"), true, false, QStringLiteral("OnJoin"));
    events()->addEventWithName(QStringLiteral("two"), QStringLiteral("echo 2"), true, false, QStringLiteral("OnJoin"));
    openCenter(QRSCenterController::Events);
    QTreeWidgetItem* event = pane()->eventRow(false, QStringLiteral("OnJoin"));
    ASSERT_EQ(event->childCount(), 2);
    QTreeWidgetItem* two = event->child(1);
    select(two);
    two->setText(0, QStringLiteral("one"));
    EXPECT_EQ(two->text(0), QStringLiteral("two"));
    two->setText(0, QStringLiteral("One"));
    EXPECT_EQ(names(events()->eventsForEventType(QStringLiteral("OnJoin"))), (QStringList{"one", "One"}));
    // The renamed handler keeps its code and place.
    EXPECT_EQ(events()->eventsForEventType(QStringLiteral("OnJoin")).at(1)->code(), QStringLiteral("echo 2"));
}

TEST_F(EventsPaneTest, AHandlerAddedOnAnotherThreadShowsAndTheSelectionStays)
{
    events()->addEventWithName(QStringLiteral("mine"), QStringLiteral("echo mine"), false, true, QStringLiteral("OnBan"));
    openCenter(QRSCenterController::Events);
    QTreeWidgetItem* event = pane()->eventRow(false, QStringLiteral("OnBan"));
    select(event->child(0));
    ASSERT_TRUE(pane()->disableBox()->isChecked());
    std::thread([] {
        events()->addEventWithName(QStringLiteral("script"), QStringLiteral("echo s"), true, false, QStringLiteral("OnQuit"));
    }).join();
    QTRY_VERIFY(pane()->eventRow(false, QStringLiteral("OnQuit")) != nullptr);
    QTreeWidgetItem* current = outline()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), QStringLiteral("mine"));
    EXPECT_EQ(editor()->string2(), QStringLiteral("echo mine"));
    EXPECT_TRUE(pane()->disableBox()->isChecked());
    EXPECT_TRUE(pane()->temporaryBox()->isChecked());
}

TEST_F(EventsPaneTest, AnEventWithoutHandlersHasNoRow)
{
    events()->addEventWithName(QStringLiteral("greet"), QStringLiteral("echo hi"), true, false, QStringLiteral("OnJoin"));
    events()->addRawEventWithName(QStringLiteral("motd"), QStringLiteral("echo motd"), true, false, QStringLiteral("375"));
    events()->addEventWithName(QStringLiteral("bye"), QStringLiteral("echo bye"), true, false, QStringLiteral("OnQuit"));
    openCenter(QRSCenterController::Events);
    // The last handler removed in the pane: its event's row goes, the editing area is cleared.
    QTreeWidgetItem* greet = pane()->eventRow(false, QStringLiteral("OnJoin"))->child(0);
    select(greet);
    ASSERT_EQ(editor()->string2(), QStringLiteral("echo hi"));
    pane()->removeEvent();
    EXPECT_EQ(pane()->eventRow(false, QStringLiteral("OnJoin")), nullptr);
    EXPECT_EQ(outline()->currentItem(), nullptr);
    EXPECT_TRUE(editor()->string2().isEmpty());
    EXPECT_TRUE(editor()->isReadOnly());
    EXPECT_FALSE(QJsonDocument(stored(QREventManager::FileName).toArray()).toJson().contains("echo hi"));
    // Removed by a script on another thread while selected: the same.
    QTreeWidgetItem* motd = pane()->eventRow(true, QStringLiteral("375"))->child(0);
    select(motd);
    std::thread([] { events()->removeRawEventWithName(QStringLiteral("motd"), QStringLiteral("375"), true); }).join();
    QTRY_VERIFY(pane()->eventRow(true, QStringLiteral("375")) == nullptr);
    EXPECT_TRUE(editor()->string2().isEmpty());
    EXPECT_TRUE(editor()->isReadOnly());
    EXPECT_FALSE(pane()->disableBox()->isEnabled());
    // The events that still have handlers keep their rows; the groups stay.
    EXPECT_NE(pane()->eventRow(false, QStringLiteral("OnQuit")), nullptr);
    EXPECT_NE(pane()->groupRow(true), nullptr);
}

TEST_F(EventsPaneTest, AnEmptyGroupOpenedByItsTriangleKeepsItsTriangle)
{
    events()->addEventWithName(QStringLiteral("greet"), QStringLiteral("echo hi"), true, false, QStringLiteral("OnJoin"));
    openCenter(QRSCenterController::Events);
    QTreeWidgetItem* numeric = pane()->groupRow(true);
    ASSERT_NE(numeric, nullptr);
    ASSERT_EQ(numeric->childCount(), 0);
    // A click on the triangle expands the row: an empty group stays closed, and keeps its triangle.
    outline()->expandItem(numeric);
    QCoreApplication::processEvents();
    EXPECT_FALSE(numeric->isExpanded());
    EXPECT_EQ(numeric->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // The group with events opens as before.
    QTreeWidgetItem* literal = pane()->groupRow(false);
    ASSERT_NE(literal, nullptr);
    outline()->collapseItem(literal);
    outline()->expandItem(literal);
    EXPECT_TRUE(literal->isExpanded());
}

} // namespace
