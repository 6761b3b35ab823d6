// The registrations of the program's parts: they run when main's scope of them is made, in the
// order of their files' names (whatever the folders) and then of their lines, whatever order the
// objects were made in, each with the main window main hands them; they are undone in the reverse
// order when the scope goes, and a registration that is gone is no longer run.
#include "QRRegistration.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A registration that writes down its runs, the main window it was handed and its undoing.
std::unique_ptr<QRRegistration> loggedRegistration(QStringList* log, const QString& name, const char* file, int line)
{
    return std::make_unique<QRRegistration>(
        [log, name](const QRRegistration::Context& context) -> QRRegistration::Undo {
            log->append(QStringLiteral("run %1 %2").arg(name, context.mainWindow && context.mainWindow() ? QStringLiteral("window") : QStringLiteral("none")));
            return [log, name] { log->append(QStringLiteral("undo ") + name); };
        },
        file, line);
}

// The registrations of all() that are among mine, in all()'s order.
std::vector<const QRRegistration*> among(const std::vector<std::unique_ptr<QRRegistration>>& mine)
{
    std::vector<const QRRegistration*> listed;
    for (const QRRegistration* registration : QRRegistration::all()) {
        if (std::any_of(mine.begin(), mine.end(), [&](const auto& own) { return own.get() == registration; }))
            listed.push_back(registration);
    }
    return listed;
}

TEST(QRRegistrationTest, RunInTheOrderOfTheirFilesAndLinesWithTheMainWindowAndAreUndoneInReverse)
{
    QStringList log;
    QWidget mainWindow;
    std::vector<std::unique_ptr<QRRegistration>> mine;
    mine.push_back(loggedRegistration(&log, QStringLiteral("zeta"), "/src/a/QRZeta.cpp", 1));
    mine.push_back(loggedRegistration(&log, QStringLiteral("alpha-late"), "/src/z/QRAlpha.cpp", 90));
    mine.push_back(loggedRegistration(&log, QStringLiteral("alpha-early"), "../QRAlpha.cpp", 20));
    mine.push_back(std::make_unique<QRRegistration>([&log](const QRRegistration::Context&) {
        log.append(QStringLiteral("run beta, nothing to undo"));
        return QRRegistration::Undo();
    }, "QRBeta.cpp", 5));
    const std::vector<const QRRegistration*> listed = among(mine);
    ASSERT_EQ(listed.size(), 4u) << "a registration is missing from all()";
    EXPECT_TRUE(log.isEmpty()) << "nothing runs before the scope is made";
    {
        const QRRegistrations scope({[&mainWindow]() -> QWidget* { return &mainWindow; }}, listed);
        EXPECT_EQ(log, QStringList({QStringLiteral("run alpha-early window"), QStringLiteral("run alpha-late window"),
                                    QStringLiteral("run beta, nothing to undo"), QStringLiteral("run zeta window")}));
        log.clear();
    }
    EXPECT_EQ(log, QStringList({QStringLiteral("undo zeta"), QStringLiteral("undo alpha-late"),
                                QStringLiteral("undo alpha-early")}));

    // Gone, it is no longer listed; a scope without a main window hands none.
    const QRRegistration* gone = mine.front().get();
    mine.erase(mine.begin());
    const std::vector<const QRRegistration*> all = QRRegistration::all();
    EXPECT_EQ(std::count(all.begin(), all.end(), gone), 0);
    log.clear();
    { const QRRegistrations scope({}, among(mine)); }
    EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("zeta"))) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("run alpha-early none"))) << log.join(u'\n').toStdString();
}

} // namespace
