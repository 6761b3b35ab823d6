// The action manager's list: the changes keep the rules by identity, the move is a swap, and every
// change announces itself on the main thread.
#include "NotificationCenter.h"
#include "QRActionManager.h"
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Gives each test an empty manager whose file path lies in a temporary directory deleted with the
// fixture. dir must stay declared before manager: members are built in declaration order, and
// manager's initializer calls dir.filePath().
class QRActionManagerListTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QRActionManager manager{dir.filePath(QStringLiteral("Actions.plist"))};

    // Returns the very pointers handed to addAction, in list order, so a test can compare them
    // with manager.actions() by identity.
    QList<QRActionPtr> addRules(int n)
    {
        QList<QRActionPtr> rules;
        for (int i = 0; i < n; ++i) {
            auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
            rule->setActionDescription(QStringLiteral("rule %1").arg(i));
            manager.addAction(rule);
            rules << rule;
        }
        return rules;
    }
};

TEST_F(QRActionManagerListTest, MoveSwapsTheTwoPositionsAndLeavesTheOthers)
{
    const QList<QRActionPtr> rules = addRules(5);
    // A swap of 0 and 3 gives 3, 1, 2, 0, 4, while taking the rule out and inserting it again
    // would give 1, 2, 3, 0, 4; the expected list tells the two apart.
    manager.moveActionAtIndex(0, 3);
    const QList<QRActionPtr> expected{rules[3], rules[1], rules[2], rules[0], rules[4]};
    EXPECT_EQ(manager.actions(), expected);
    manager.moveActionAtIndex(4, 5); // out of range: nothing
    manager.moveActionAtIndex(-1, 2);
    EXPECT_EQ(manager.actions(), expected);
}

TEST_F(QRActionManagerListTest, ReplaceAndRemoveFindTheRuleByIdentity)
{
    const QList<QRActionPtr> rules = addRules(3);
    // Shares event, ID and description with rules[1], so a search by any of those values would
    // find it; only a comparison of pointers passes it over.
    auto lookalike = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
    lookalike->setActionID(rules[1]->actionID());
    lookalike->setActionDescription(rules[1]->actionDescription());

    auto replacement = std::make_shared<QRAction>(QRAction::Join, std::nullopt);
    manager.replaceAction(lookalike, replacement); // an equal but different rule: nothing
    EXPECT_EQ(manager.actions(), rules);
    manager.replaceAction(rules[1], replacement);
    EXPECT_EQ(manager.actions(), (QList<QRActionPtr>{rules[0], replacement, rules[2]}));

    manager.removeAction(lookalike);
    EXPECT_EQ(manager.count(), 3);
    manager.removeAction(rules[0]);
    EXPECT_EQ(manager.actions(), (QList<QRActionPtr>{replacement, rules[2]}));
}

// A handler asks, without the lock, whether any rule could match its event before it makes the
// values to evaluate rules with: the answer follows every change of the list, and the file.
TEST_F(QRActionManagerListTest, MayMatchTellsTheEventsOfTheListedRulesAfterEveryChange)
{
    // Asks about event numbers from -1 to 50 past ServerNotice, so a wrong yes outside the real
    // events shows up too. The result is in ascending order, and expected vectors must be written
    // that way.
    const auto events = [this] {
        std::vector<int> listed;
        for (int event = -1; event <= QRAction::ServerNotice + 50; ++event) {
            if (manager.mayMatch(event))
                listed.push_back(event);
        }
        return listed;
    };
    EXPECT_EQ(events(), std::vector<int>{});
    const QList<QRActionPtr> rules = addRules(2);
    EXPECT_EQ(events(), std::vector<int>{QRAction::ChannelMessage});
    auto join = std::make_shared<QRAction>(QRAction::Join, std::nullopt);
    // One of the two ChannelMessage rules goes, the other stays, so that event must remain listed
    // beside Join until rules[1] is removed as well.
    manager.replaceAction(rules[0], join);
    EXPECT_EQ(events(), (std::vector<int>{QRAction::ChannelMessage, QRAction::Join}));
    manager.removeAction(rules[1]);
    EXPECT_EQ(events(), std::vector<int>{QRAction::Join});
    ASSERT_TRUE(manager.saveActions());

    // Read from the file by another manager, which answers for them before any change.
    QRActionManager loaded(manager.filePath());
    // Constructing a manager on an existing file does not read it; the answer turns true only
    // after loadActions().
    EXPECT_FALSE(loaded.mayMatch(QRAction::Join));
    ASSERT_TRUE(loaded.loadActions());
    EXPECT_TRUE(loaded.mayMatch(QRAction::Join));
    EXPECT_FALSE(loaded.mayMatch(QRAction::ChannelMessage));

    manager.removeAction(join);
    EXPECT_EQ(events(), std::vector<int>{});
}

TEST_F(QRActionManagerListTest, EveryChangePostsActionsDidChange)
{
    int posted = 0;
    QObject observer;
    // The callback counts into a local by reference, so the observer is removed before the test
    // returns. The count is read without running an event loop, which means each post must arrive
    // during the change itself.
    NotificationCenter::defaultCenter()->addObserver(&observer, QRActionManager::ActionsDidChange, nullptr,
                                                     [&](const Notification&) { ++posted; });
    const QList<QRActionPtr> rules = addRules(2);
    manager.moveActionAtIndex(0, 1);
    manager.replaceAction(rules[0], std::make_shared<QRAction>(QRAction::Part, std::nullopt));
    manager.removeAction(rules[1]);
    manager.removeAction(rules[1]); // absent: no change, no post
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    // Two additions, one move, one replacement and one removal make five.
    EXPECT_EQ(posted, 5);
}

TEST_F(QRActionManagerListTest, ConnectionThreadsEvaluateWhileTheMainThreadChangesTheList)
{
    std::atomic<bool> stop{false};
    std::atomic<int> evaluations{0};
    std::atomic<int> matched{0};
    std::vector<std::thread> threads;
    // The \x02 characters split the word "there". For even i below all three conditions must hold,
    // so those rules match only if the Contains test disregards the characters.
    const QString message = QStringLiteral("hi \x02the\x02re");
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const auto matches = manager.evaluateActionsForEvent(QRAction::ChannelMessage, nullptr,
                                                                     QStringLiteral("alice"), QStringLiteral("#quor"),
                                                                     QStringLiteral("al@example.org"), message);
                for (const QVariant& value : matches) {
                    // A matched rule stays whole while the main thread drops it from the list.
                    const QRActionPtr rule = value.value<QRActionPtr>();
                    // The rule gets its one response before it is added, so a list of any other
                    // size would mean a thread saw it incomplete.
                    if (rule->toArchiveMap().value(QStringLiteral("ResponseList")).toList().size() == 1)
                        ++matched;
                }
                ++evaluations;
            }
        });
    }
    // Without this wait the changes could be over before a thread had evaluated anything, and
    // nothing would overlap.
    while (evaluations.load() == 0)
        std::this_thread::yield();
    QList<QRActionPtr> listed;
    for (int i = 0; i < 60; ++i) {
        // The rule is completed before addAction, because from then on the other threads may read
        // it.
        auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
        rule->setAllConditionsMustBeSatisfied(i % 2 == 0);
        rule->addConditionMessage(QStringLiteral("there"), QRAction::Contains);
        rule->addConditionChannel(QStringLiteral("#quor, #b"), QRAction::IsIn);
        rule->addConditionMask(QStringLiteral("*@example.org"));
        rule->addResponse(QRActionResponse(QRActionResponse::Highlight));
        manager.addAction(rule);
        listed = manager.actions();
        // The size limit keeps the list at 12 or fewer after each turn: a thirteenth rule makes
        // the first one go.
        if (i % 3 == 0 || listed.size() > 12)
            manager.removeAction(listed.first());
        // The count check matters in the first turn: at i = 0 the only rule has just been removed,
        // and last() on an empty list is invalid.
        if (i % 5 == 0 && manager.count() > 0)
            manager.setActionActive(manager.actions().last(), false);
        if (manager.count() > 2)
            manager.moveActionAtIndex(0, manager.count() - 1);
    }
    // At most four evaluations, one for each thread, can be under way when the counter is read, so
    // at least four of the next eight start after the last change and see the final list.
    const int before = evaluations.load();
    while (evaluations.load() < before + 8)
        std::this_thread::yield();
    // The flag must be set before the joins, or the loops never end; and the joins must come
    // before the vector goes, since destroying a joinable std::thread terminates the program.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(matched.load(), 0);
}

TEST(QRActionTest, NewRuleAndItsConditions)
{
    // The ID is a time in seconds; reading the clock before and after keeps the check true even
    // when a second passes in between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QRAction rule(QRAction::ChannelMessage, 42);
    EXPECT_GE(rule.actionID(), before);
    EXPECT_LE(rule.actionID(), QDateTime::currentSecsSinceEpoch());
    EXPECT_TRUE(rule.isActive());
    EXPECT_FALSE(rule.allConditionsMustBeSatisfied());
    EXPECT_FALSE(rule.stopEvaluatingActions());
    EXPECT_EQ(rule.profileID(), 42);

    rule.addConditionChannel(QStringLiteral(" #a, #b,,#c\t#d "), QRAction::IsIn);
    // An empty string adds no condition, whereas " , " below adds one with an empty list, so three
    // calls leave two conditions.
    rule.addConditionChannel(QString(), QRAction::IsIn);
    rule.addConditionChannel(QStringLiteral(" , "), QRAction::IsIn);
    ASSERT_EQ(rule.channelConditions().size(), 2);
    const QVariantMap first = rule.channelConditions().first().toMap();
    EXPECT_EQ(first.value(QRAction::OperandKey).toStringList(),
              (QStringList{"#a", "#b", "#c", "#d"}));
    EXPECT_EQ(first.value(QRAction::OperatorKey).toInt(), QRAction::IsIn);
    // Only blanks and commas: a condition whose list is empty (it never holds).
    EXPECT_TRUE(rule.channelConditions().at(1).toMap().value(QRAction::OperandKey).toStringList().isEmpty());

    rule.addConditionFrom(QString(), QRAction::Contains);
    rule.addConditionMessage(QString(), QRAction::Contains);
    rule.addConditionMask(QString());
    EXPECT_TRUE(rule.fromConditions().isEmpty());
    EXPECT_TRUE(rule.messageConditions().isEmpty());
    EXPECT_TRUE(rule.maskConditions().isEmpty());
    rule.addConditionMask(QStringLiteral("*@*.example.org"));
    // Comparing the whole map also shows that a mask condition stores no operator.
    EXPECT_EQ(rule.maskConditions().first().toMap(), (QVariantMap{{QRAction::OperandKey, "*@*.example.org"}}));

    rule.addResponse(QRActionResponse(QRActionResponse::Highlight));
    rule.addResponse(QRActionResponse(QRActionResponse::StopEvaluating));
    ASSERT_EQ(rule.responseList().size(), 2);
    // Each stored response points back to the rule that holds it, here the local object.
    for (const QRActionResponse& response : rule.responseList())
        EXPECT_EQ(response.action(), &rule);
    EXPECT_EQ(rule.responseList().first().banMask(), -1);
}

} // namespace
