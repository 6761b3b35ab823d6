// The drawer's actions tab in the real program under Xvfb, with the mouse as a person moves it: three rules written to "Actions.plist" before the start are listed; the first row
// dragged onto the third exchanges the two rules in the file (read back with plistlib), and a
// click on a check box turns its rule off in the file. Where the rows and their check boxes are is
// asked of the program (its test probe). Screenshots go to the test output folder.
#include "TestWait.h"
#include "ActionsScreenFixture.h"
#include "StoredActionRules.h"
#include "DrawerOnScreen.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>

namespace screen = DrawerOnScreen;

namespace {

class QuorDrawerActionsScreenTest : public ActionsScreenFixture {
protected:
    // The rules of the file as plistlib reads them: "description" for an active rule,
    // "-description" for one turned off.
    QStringList storedRules() const
    {
        QStringList rules;
        for (const QJsonValue& value : storedActionRules(actionsFile())) {
            const QJsonObject rule = value.toObject();
            rules.append((rule[QStringLiteral("active")].toBool() ? QString() : QStringLiteral("-"))
                         + rule[QStringLiteral("description")].toString());
        }
        return rules;
    }

    // The descriptions of the actions list's rows, top to bottom ("-" before a rule whose box is
    // unchecked), as the program shows them.
    QStringList shownRules() const
    {
        QStringList rules;
        const std::optional<ShownItems> list = screen::list(quor);
        for (const ShownRow& row : list ? list->rows : QList<ShownRow>{})
            rules.append((row.checked.value(0) ? QString() : QStringLiteral("-")) + row.cells.value(1));
        return rules;
    }
    // The row whose description is description.
    ShownRow row(const QString& description) const
    {
        const std::optional<ShownItems> list = screen::list(quor);
        const ShownRow* found = list ? list->find(description) : nullptr;
        return found ? *found : ShownRow{};
    }
};

} // namespace

TEST_F(QuorDrawerActionsScreenTest, RowsDraggedOntoOthersAndCheckBoxesClickedChangeTheFile)
{
    {
        ASSERT_TRUE(QDir().mkpath(quor.dataDir()));
        QRActionManager writer(actionsFile());
        for (const char* text : {"First rule", "Second rule", "Third rule"}) {
            auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
            rule->setActionDescription(QString::fromLatin1(text));
            writer.addAction(rule);
        }
        ASSERT_TRUE(writer.saveActions());
    }
    ASSERT_EQ(storedRules(), QStringList({"First rule", "Second rule", "Third rule"}));
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(screen::choose(quor, 4));
    ASSERT_TRUE(waitUntil([&] { return shownRules() == QStringList({"First rule", "Second rule", "Third rule"}); }, 15000))
        << shownRules().join(QLatin1Char(',')).toStdString();
    quor.screenshot(QStringLiteral("drawer-actions-listed"));

    // The first row onto the third: the two rules change places, the second stays.
    ASSERT_TRUE(screen::drag(quor, row(QStringLiteral("First rule")).cellRects.value(1).center(),
                             row(QStringLiteral("Third rule")).cellRects.value(1).center()));
    EXPECT_TRUE(waitUntil([&] { return storedRules() == QStringList({"Third rule", "Second rule", "First rule"}); },
                          10000))
        << storedRules().join(QLatin1Char(',')).toStdString() << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownRules() == QStringList({"Third rule", "Second rule", "First rule"}); }, 10000))
        << shownRules().join(QLatin1Char(',')).toStdString();

    // The second row's check box turns its rule off, and on again.
    const QRect box = row(QStringLiteral("Second rule")).checkBoxes.value(0);
    ASSERT_FALSE(box.isNull()) << "the second row has no check box";
    ASSERT_TRUE(screen::click(quor, box.center()));
    EXPECT_TRUE(waitUntil([&] { return storedRules() == QStringList({"Third rule", "-Second rule", "First rule"}); },
                          10000))
        << storedRules().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownRules() == QStringList({"Third rule", "-Second rule", "First rule"}); }, 10000))
        << shownRules().join(QLatin1Char(',')).toStdString();
    quor.screenshot(QStringLiteral("drawer-actions-second-off"));
    ASSERT_TRUE(screen::click(quor, box.center()));
    EXPECT_TRUE(waitUntil([&] { return storedRules() == QStringList({"Third rule", "Second rule", "First rule"}); },
                          10000))
        << storedRules().join(QLatin1Char(',')).toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
