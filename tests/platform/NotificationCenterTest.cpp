// The notification centre: observer bookkeeping, delivery to the main thread from workers, the
// waiting post, contexts that go away before delivery, and shutdown.
#include "NotificationCenter.h"
#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the main thread's events until done() holds; false when it never does.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Waits, without running the main thread's events, until flag is set; false when it never is.
bool waitFor(const std::atomic<bool>& flag, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!flag.load()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Captures what goes to the system log for the life of the object.
class LogCapture {
public:
    LogCapture()
    {
        SysLog::setSinkForTesting([this](const QString& m) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.append(m);
        });
    }
    ~LogCapture() { SysLog::setSinkForTesting({}); }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Destroys a context when the first event reaches the filtered centre.
class ContextKiller : public QObject {
public:
    explicit ContextKiller(std::unique_ptr<QObject>& context) : m_context(context) {}
    // The centre gets no other events in that test. The event itself is not read: the filter
    // runs before the centre has taken the hand-over from the posting thread.
    bool eventFilter(QObject*, QEvent*) override
    {
        m_context.reset();
        return false;
    }

private:
    std::unique_ptr<QObject>& m_context;
};

} // namespace

// A payload holds a value of any copyable type: small ones inside (a shared_ptr, as display lines
// travel), larger ones on the heap; copies, moves and assignments keep every value alive exactly
// as long as a payload holds it, and a value is read back only as its own type.
TEST(NotificationCenter, PayloadsHoldSmallAndLargeValuesAndGiveThemBackOnlyAsTheirType)
{
    static int alive = 0;
    struct Large {
        explicit Large(int v) : value(v) { ++alive; }
        Large(const Large& other) : value(other.value) { ++alive; }
        ~Large() { --alive; }
        int value;
        char room[64] = {};
    };
    {
        const auto line = std::make_shared<const QString>(QStringLiteral("line"));
        NotificationPayload small(line);
        NotificationPayload large(Large(7));
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(line.use_count(), 2);
        ASSERT_NE(small.get<std::shared_ptr<const QString>>(), nullptr);
        EXPECT_EQ(**small.get<std::shared_ptr<const QString>>(), QStringLiteral("line"));
        EXPECT_EQ(small.get<std::shared_ptr<QString>>(), nullptr);
        EXPECT_EQ(small.get<int>(), nullptr);
        ASSERT_NE(large.get<Large>(), nullptr);
        EXPECT_EQ(large.get<Large>()->value, 7);
        EXPECT_EQ(NotificationPayload().get<int>(), nullptr);

        NotificationPayload copies[] = {small, large};
        EXPECT_EQ(line.use_count(), 3);
        EXPECT_EQ(alive, 2);
        NotificationPayload moved(std::move(copies[0]));
        EXPECT_FALSE(copies[0].has_value());
        EXPECT_EQ(line.use_count(), 3);
        copies[0] = copies[1];  // a large value over an empty payload
        moved = copies[1];      // a large value over a small one: the line is let go
        EXPECT_EQ(line.use_count(), 2);
        EXPECT_EQ(alive, 4);
        copies[1] = std::move(small); // a small value over a large one
        EXPECT_FALSE(small.has_value());
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(**copies[1].get<std::shared_ptr<const QString>>(), QStringLiteral("line"));
        copies[1].reset();
        EXPECT_EQ(line.use_count(), 1);
        EXPECT_EQ(moved.get<Large>()->value, 7);
        EXPECT_EQ(copies[0].get<Large>()->value, 7);
    }
    EXPECT_EQ(alive, 0);
}

TEST(NotificationCenter, MatchesByNameAndObjectInRegistrationOrder)
{
    NotificationCenter centre;
    QObject a, b, c, d, objA, objB;
    QStringList calls;
    centre.addObserver(&a, "X", nullptr, [&](const Notification&) { calls << "a"; });
    centre.addObserver(&b, "", &objA, [&](const Notification&) { calls << "b"; });
    centre.addObserver(&c, "X", &objB, [&](const Notification&) { calls << "c"; });
    centre.addObserver(&d, "Y", nullptr, [&](const Notification&) { calls << "d"; });

    struct Case {
        QString name;
        QObject* object;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"X", &objA, {"a", "b"}},
        {"X", &objB, {"a", "c"}},
        {"X", nullptr, {"a"}},
        {"Y", &objA, {"b", "d"}},
        {"Z", nullptr, {}},
        {"", &objA, {}}, // a notification without a name is not posted
    };
    for (const Case& k : cases) {
        calls.clear();
        centre.post(k.name, k.object);
        EXPECT_EQ(calls, k.expected) << k.name.toStdString();
    }
}

// Registrations for one name or every name, for any object or one object, are kept apart so a
// post reads only its own; the observers of all kinds still run in the order they registered,
// also after some went away (removed, or destroyed and pruned) and came back.
TEST(NotificationCenter, ObserversOfEveryKindRunInRegistrationOrder)
{
    NotificationCenter centre;
    QObject o1, o2, o3, o4, o5, o6, o7, obj, other;
    QStringList calls;
    const auto note = [&calls](const char* text) { return [&calls, text](const Notification&) { calls << text; }; };
    centre.addObserver(&o1, "X", nullptr, note("1"));
    centre.addObserver(&o2, "", &obj, note("2"));
    centre.addObserver(&o3, "X", &obj, note("3"));
    centre.addObserver(&o4, "", nullptr, note("4"));
    centre.addObserver(&o5, "X", nullptr, note("5"));
    centre.addObserver(&o6, "X", &other, note("6"));
    centre.addObserver(&o7, "Y", &obj, note("7"));

    struct Case {
        QString name;
        QObject* object;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"X", &obj, {"1", "2", "3", "4", "5"}},
        {"X", &other, {"1", "4", "5", "6"}},
        {"Y", &obj, {"2", "4", "7"}},
        {"Z", nullptr, {"4"}},
    };
    for (const Case& k : cases) {
        calls.clear();
        centre.post(k.name, k.object);
        EXPECT_EQ(calls, k.expected) << k.name.toStdString();
    }

    // Many observers that go without removing themselves are pruned as more register; the living
    // keep their order, and one that registers again comes last.
    for (int i = 0; i < 300; ++i) {
        auto gone = std::make_unique<QObject>();
        centre.addObserver(gone.get(), i % 2 ? "X" : "", i % 3 ? &obj : nullptr, note("gone"));
    }
    centre.removeObserver(&o1);
    centre.addObserver(&o1, "X", nullptr, note("1"));
    centre.removeObserver(&o3, "X", &obj);
    calls.clear();
    centre.post("X", &obj);
    EXPECT_EQ(calls, QStringList({"2", "4", "5", "1"}));
}

TEST(NotificationCenter, RemoveObserverTakesAllOrTheNamedRegistrations)
{
    NotificationCenter centre;
    QObject o1, o2, filter;
    QStringList calls;
    centre.addObserver(&o1, "X", nullptr, [&](const Notification&) { calls << "o1.X"; });
    centre.addObserver(&o1, "X", &filter, [&](const Notification&) { calls << "o1.Xf"; });
    centre.addObserver(&o1, "Y", nullptr, [&](const Notification&) { calls << "o1.Y"; });
    centre.addObserver(&o2, "X", nullptr, [&](const Notification&) { calls << "o2.X"; });

    centre.removeObserver(&o1, "X", &filter);
    centre.post("X", &filter);
    EXPECT_EQ(calls, QStringList({"o1.X", "o2.X"}));

    calls.clear();
    centre.removeObserver(&o1, "X"); // any filter
    centre.post("X", &filter);
    centre.post("Y", nullptr);
    EXPECT_EQ(calls, QStringList({"o2.X", "o1.Y"}));

    calls.clear();
    centre.removeObserver(&o1);
    centre.post("X", nullptr);
    centre.post("Y", nullptr);
    EXPECT_EQ(calls, QStringList({"o2.X"}));
}

TEST(NotificationCenter, HandlersMayChangeObserversAndPostDuringDispatch)
{
    NotificationCenter centre;
    QObject first, second, late, nested;
    QStringList calls;
    centre.addObserver(&first, "X", nullptr, [&](const Notification&) {
        calls << "first";
        centre.removeObserver(&second);
        centre.addObserver(&late, "X", nullptr, [&](const Notification&) { calls << "late"; });
        centre.post("Nested", nullptr);
    });
    centre.addObserver(&second, "X", nullptr, [&](const Notification&) { calls << "second"; });
    centre.addObserver(&nested, "Nested", nullptr, [&](const Notification&) { calls << "nested"; });

    centre.post("X", nullptr);
    // "second" was removed by an earlier handler of the same dispatch: it must not run.
    EXPECT_EQ(calls, QStringList({"first", "nested"}));

    calls.clear();
    centre.removeObserver(&first);
    centre.post("X", nullptr);
    EXPECT_EQ(calls, QStringList({"late"}));
}

TEST(NotificationCenter, DestroyedObserversAndFiltersAreNotCalled)
{
    NotificationCenter centre;
    int calls = 0;
    auto observer = std::make_unique<QObject>();
    centre.addObserver(observer.get(), "X", nullptr, [&](const Notification&) { ++calls; });
    observer.reset();
    centre.post("X", nullptr);
    EXPECT_EQ(calls, 0);

    QObject owner;
    auto filter = std::make_unique<QObject>();
    centre.addObserver(&owner, "X", filter.get(), [&](const Notification&) { ++calls; });
    filter.reset();
    centre.post("X", nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, WorkerPostsReachTheMainThreadInEachPostersOrder)
{
    NotificationCenter centre;
    constexpr int kWorkers = 4;
    constexpr int kPosts = 1000;
    QObject observer;
    std::vector<std::vector<int>> received(kWorkers);
    int offMain = 0;
    int total = 0;
    centre.addObserver(&observer, "Line", nullptr, [&](const Notification& n) {
        if (QThread::currentThread() != qApp->thread())
            ++offMain;
        received[n.userInfo.value("worker").toInt()].push_back(*n.payloadAs<int>());
        ++total;
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&centre, w] {
            for (int i = 0; i < kPosts; ++i)
                centre.postOnMainThread("Line", nullptr, {{"worker", w}}, false, i);
        });
    }
    for (std::thread& t : workers)
        t.join();
    // Every poster has returned, and the main thread has not run its events yet.
    EXPECT_EQ(total, 0);

    ASSERT_TRUE(processUntil([&] { return total == kWorkers * kPosts; }));
    EXPECT_EQ(offMain, 0);
    std::vector<int> expected(kPosts);
    std::iota(expected.begin(), expected.end(), 0);
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(received[w], expected) << "worker " << w;
}

TEST(NotificationCenter, WaitingPostReturnsOnlyAfterTheMainThreadHandledIt)
{
    NotificationCenter centre;
    constexpr int kWorkers = 3;
    constexpr int kPosts = 50;
    QObject observer;
    std::atomic<int> handled[kWorkers] = {};
    centre.addObserver(&observer, "Wait", nullptr, [&](const Notification& n) {
        handled[n.userInfo.value("worker").toInt()].fetch_add(1);
    });

    std::atomic<int> early{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPosts; ++i) {
                centre.postOnMainThread("Wait", nullptr, {{"worker", w}}, true);
                if (handled[w].load() != i + 1)
                    early.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    }
    const bool done = processUntil([&] { return finished.load() == kWorkers; });
    for (std::thread& t : workers)
        t.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(early.load(), 0);
}

// Counts the events an object handles (the centre gets no others in the test that uses it). The
// event itself is not read: the filter runs before the centre has taken the hand-over from the
// posting thread.
class EventCounter : public QObject {
public:
    int events = 0;
    bool eventFilter(QObject*, QEvent*) override
    {
        ++events;
        return false;
    }
};

TEST(NotificationCenter, ABatchReachesTheMainThreadAsOneEventInOrderAndWaitingPostsStillWait)
{
    NotificationCenter centre;
    EventCounter counter;
    centre.installEventFilter(&counter);
    QObject observer;
    QStringList seen;
    std::mutex seenMutex;
    centre.addObserver(&observer, "", nullptr, [&](const Notification& n) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen << n.name + QString::number(n.userInfo.value("i").toInt());
    });
    auto doomed = std::make_unique<QObject>();
    QObject* const doomedObject = doomed.get();
    std::thread worker([&] {
        NotificationCenter::BatchScope batch;
        for (int i = 0; i < 100; ++i)
            centre.postOnMainThread("Line", nullptr, {{"i", i}});
        centre.postOnMainThread("Gone", doomedObject, {{"i", 0}});
        {
            NotificationCenter::BatchScope inner; // nested scopes hand over with the outermost
            centre.postOnMainThread("Line", nullptr, {{"i", 100}});
        }
    });
    worker.join();
    doomed.reset();
    // Nothing arrived while the scope was open; the batch is one event.
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(processUntil([&] {
        std::lock_guard<std::mutex> lock(seenMutex);
        return seen.size() == 101;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.events, 1);
    QStringList expected;
    for (int i = 0; i <= 100; ++i)
        expected << QStringLiteral("Line%1").arg(i);
    EXPECT_EQ(seen, expected);

    // A waiting post inside a scope returns only after what was collected before it was handled.
    seen.clear();
    std::atomic<bool> returned{false};
    QStringList seenWhenReturned;
    std::thread waiting([&] {
        NotificationCenter::BatchScope batch;
        centre.postOnMainThread("Before", nullptr, {{"i", 1}});
        centre.postOnMainThread("Wait", nullptr, {{"i", 2}}, true);
        {
            std::lock_guard<std::mutex> lock(seenMutex);
            seenWhenReturned = seen;
        }
        returned = true;
        centre.postOnMainThread("After", nullptr, {{"i", 3}});
    });
    ASSERT_TRUE(processUntil([&] {
        std::lock_guard<std::mutex> lock(seenMutex);
        return seen.size() == 3;
    }));
    waiting.join();
    EXPECT_EQ(seenWhenReturned, QStringList({"Before1", "Wait2"}));
    EXPECT_EQ(seen, QStringList({"Before1", "Wait2", "After3"}));
    centre.removeEventFilter(&counter);
}

// Notifications posted into a batch with a plain object pointer share one guard per run of an
// object: each still reaches its handlers with its own object (also through an observer filtered on
// it), and only those of an object destroyed before delivery are dropped: one destroyed while the
// poster fills the batch (then a new object, likely at its address, takes over) and one destroyed
// by a handler between its runs.
TEST(NotificationCenter, ABatchGuardsTheObjectsOfItsRunsAndDropsOnlyThoseOfAGoneObject)
{
    NotificationCenter centre;
    QObject observer;
    auto a = std::make_unique<QObject>();
    auto b = std::make_unique<QObject>();
    auto d = std::make_unique<QObject>();
    std::unique_ptr<QObject> c;
    std::vector<std::pair<int, const QObject*>> seen;
    std::vector<int> seenForA;
    std::vector<int> seenForC;
    centre.addObserver(&observer, "Line", nullptr, [&](const Notification& n) {
        const int i = *n.payloadAs<int>();
        seen.emplace_back(i, n.object.data());
        if (i == 5)
            b.reset();
    });
    centre.addObserver(&observer, "Line", a.get(), [&](const Notification& n) { seenForA.push_back(*n.payloadAs<int>()); });
    QObject* const objectA = a.get();
    QObject* const objectB = b.get();
    QObject* const objectD = d.get();
    std::atomic<bool> firstHalf{false};
    std::atomic<bool> replaced{false};
    std::atomic<QObject*> objectC{nullptr};
    std::thread worker([&] {
        NotificationCenter::BatchScope batch;
        QObject* const firstObjects[] = {nullptr, objectA, objectD, objectD, objectA, objectB, objectA};
        int i = 0;
        for (QObject* object : firstObjects)
            centre.postOnMainThread("Line", object, {}, false, i++);
        firstHalf = true;
        waitFor(replaced);
        QObject* const secondObjects[] = {objectC.load(), objectC.load(), objectB, nullptr};
        for (QObject* object : secondObjects)
            centre.postOnMainThread("Line", object, {}, false, i++);
    });
    ASSERT_TRUE(waitFor(firstHalf));
    d.reset();
    c = std::make_unique<QObject>();
    centre.addObserver(&observer, "Line", c.get(), [&](const Notification& n) { seenForC.push_back(*n.payloadAs<int>()); });
    objectC = c.get();
    replaced = true;
    worker.join();
    ASSERT_TRUE(processUntil([&] { return !seen.empty() && seen.back().first == 10; }));
    const std::vector<std::pair<int, const QObject*>> expected = {
        {0, nullptr}, {1, objectA}, {4, objectA}, {5, objectB}, {6, objectA}, {7, c.get()}, {8, c.get()}, {10, nullptr},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seenForA, std::vector<int>({1, 4, 6}));
    EXPECT_EQ(seenForC, std::vector<int>({7, 8}));
    EXPECT_EQ(centre.backlog(), 0);
}

// The delivering thread lowers the backlog's count ahead of the items it takes, a few dozen at a
// time: while a batch is delivered the count never holds an item already taken, never falls more
// than 63 below the items still to come, and is zero once the batch is through, at batch sizes
// around that step and with announcements (which never count) among the lines.
TEST(NotificationCenter, TheBacklogCountsABatchsWaitingLinesWithinOneStepWhileItIsDelivered)
{
    for (const int lines : {1, 63, 64, 65, 130, 500}) {
        NotificationCenter centre;
        QObject observer;
        std::vector<std::pair<int, qint64>> backlogAt; // line, backlog as it is delivered
        centre.addObserver(&observer, "Line", nullptr, [&](const Notification& n) {
            backlogAt.emplace_back(*n.payloadAs<int>(), centre.backlog());
        });
        std::thread worker([&] {
            NotificationCenter::BatchScope batch;
            for (int i = 0; i < lines; ++i) {
                if (i % 10 == 3)
                    centre.postOnMainThread("Announcement", nullptr);
                centre.postOnMainThread("Line", nullptr, {}, false, i);
            }
        });
        worker.join();
        EXPECT_EQ(centre.backlog(), lines);
        ASSERT_TRUE(processUntil([&] { return int(backlogAt.size()) == lines; })) << lines;
        for (const auto& [line, backlog] : backlogAt) {
            const qint64 stillToCome = lines - line - 1;
            EXPECT_LE(backlog, stillToCome) << lines << " lines, line " << line;
            EXPECT_GE(backlog, std::max<qint64>(0, stillToCome - 63)) << lines << " lines, line " << line;
        }
        EXPECT_EQ(centre.backlog(), 0) << lines;
    }
}

// A batch looks up the observers of a run of notifications of one name and object once: each
// notification must still reach exactly the observers a post of its own would, when the name or
// the object changes within the batch and when a handler adds or removes observers midway.
TEST(NotificationCenter, EachNotificationOfABatchReachesTheObserversOfItsOwnTime)
{
    NotificationCenter centre;
    EventCounter counter;
    centre.installEventFilter(&counter);
    QObject all, onA, every, late, objA, objB;
    QStringList calls;
    const auto record = [&calls](const char* who) {
        return [&calls, who](const Notification& n) { calls << who + QString::number(n.userInfo.value("i").toInt()); };
    };
    centre.addObserver(&all, "Line", nullptr, [&](const Notification& n) {
        calls << "all" + QString::number(n.userInfo.value("i").toInt());
        if (n.userInfo.value("i").toInt() == 1) {
            centre.addObserver(&late, "Line", nullptr, record("late"));
            centre.removeObserver(&onA);
        }
    });
    centre.addObserver(&onA, "Line", &objA, record("onA"));
    centre.addObserver(&every, "", nullptr, record("every"));

    struct Post {
        const char* name;
        QObject* object;
    };
    const Post posts[] = {{"Line", &objA}, {"Line", &objA}, {"Line", &objA},
                          {"Line", &objB}, {"Other", &objA}, {"Line", &objA}};
    std::thread worker([&] {
        NotificationCenter::BatchScope batch;
        int i = 0;
        for (const Post& post : posts)
            centre.postOnMainThread(post.name, post.object, {{"i", i++}});
    });
    worker.join();
    ASSERT_TRUE(processUntil([&] { return calls.contains("every5"); }));
    centre.removeEventFilter(&counter);
    EXPECT_EQ(counter.events, 1);
    const QStringList expected = {
        "all0", "onA0", "every0",
        "all1", "every1",          // onA removed, late added by all's handler
        "all2", "every2", "late2",
        "all3", "every3", "late3", // another object
        "every4",                  // another name
        "all5", "every5", "late5",
    };
    EXPECT_EQ(calls, expected);
}

// Batches of lines from a thread that reads far faster than the main thread shows them: the
// poster waits for the main thread instead of queueing the whole burst in memory; every line still
// arrives once and in order. Run twice: with the main thread delivering all along, and with it held
// up at first, when the poster goes on after bounded waits instead of stopping for good.
TEST(NotificationCenter, AFastBatchPosterWaitsForTheMainThreadWithinBounds)
{
    constexpr int kPosts = 40 * int(NotificationCenter::MaxBatch);
    for (const bool heldUp : {false, true}) {
        NotificationCenter centre;
        QObject observer;
        std::vector<int> received;
        qint64 largestBacklog = 0;
        centre.addObserver(&observer, "Line", nullptr, [&](const Notification& n) {
            largestBacklog = std::max(largestBacklog, centre.backlog());
            received.push_back(*n.payloadAs<int>());
        });
        std::atomic<bool> done{false};
        std::thread worker([&] {
            NotificationCenter::BatchScope batch;
            // Held up, the main thread takes nothing until a few batches were handed over.
            const int posts = heldUp ? 8 * int(NotificationCenter::MaxBatch) : kPosts;
            for (int i = 0; i < posts; ++i)
                centre.postOnMainThread("Line", nullptr, {}, false, i);
            done = true;
        });
        if (heldUp) {
            // The bounded waits let the poster finish although nothing is delivered meanwhile.
            ASSERT_TRUE(waitFor(done, 60000));
            EXPECT_GT(centre.backlog(), NotificationCenter::BacklogLimit);
        }
        const int expectedCount = heldUp ? 8 * int(NotificationCenter::MaxBatch) : kPosts;
        ASSERT_TRUE(processUntil([&] { return int(received.size()) == expectedCount; }, 60000));
        worker.join();
        std::vector<int> expected(static_cast<std::size_t>(expectedCount));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(received, expected);
        EXPECT_EQ(centre.backlog(), 0);
        if (!heldUp) {
            EXPECT_LE(largestBacklog, 2 * NotificationCenter::BacklogLimit)
                << "the poster ran ahead by " << largestBacklog << " lines";
        }
    }
}

// Announcements without a payload (a channel joined, a member added) never hold the poster up:
// with the main thread taking nothing, a burst of them many times the backlog limit leaves the
// backlog empty, so the poster never waited; the display lines among them still count, and
// everything arrives once and in order.
TEST(NotificationCenter, AnnouncementsWithoutAPayloadNeverCountTowardsTheBacklog)
{
    constexpr int kAnnouncements = 8 * int(NotificationCenter::BacklogLimit);
    constexpr int kLineEvery = 1000;
    constexpr int kLines = (kAnnouncements + kLineEvery - 1) / kLineEvery;
    NotificationCenter centre;
    QObject observer;
    QStringList received;
    centre.addObserver(&observer, QString(), nullptr, [&](const Notification& n) {
        received.append(n.payload.has_value() ? QStringLiteral("line%1").arg(*n.payloadAs<int>())
                                              : QStringLiteral("joined%1").arg(n.userInfo.value("i").toInt()));
    });
    std::atomic<bool> done{false};
    qint64 backlogAfter = -1;
    std::thread worker([&] {
        {
            NotificationCenter::BatchScope batch;
            for (int i = 0; i < kAnnouncements; ++i) {
                centre.postOnMainThread("ChannelJoined", nullptr, {{"i", i}});
                if (i % kLineEvery == 0)
                    centre.postOnMainThread("Line", nullptr, {}, false, i);
            }
        }
        backlogAfter = centre.backlog();
        done = true;
    });
    // The main thread delivers nothing until the poster is through.
    ASSERT_TRUE(waitFor(done, 60000));
    worker.join();
    EXPECT_EQ(backlogAfter, kLines);
    QStringList expected;
    for (int i = 0; i < kAnnouncements; ++i) {
        expected.append(QStringLiteral("joined%1").arg(i));
        if (i % kLineEvery == 0)
            expected.append(QStringLiteral("line%1").arg(i));
    }
    ASSERT_TRUE(processUntil([&] { return received.size() == expected.size(); }, 60000));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(centre.backlog(), 0);
}

// A poster inside a HoldOffScope never waits for the backlog, however far the main thread is
// behind: it reads isBacklogFull() instead, and asks to be called back once the main thread has
// delivered half of it. The call comes on the poster's thread, once; a cancelled call never comes.
TEST(NotificationCenter, AHoldingOffPosterNeverWaitsAndIsCalledBackOnceTheBacklogDrained)
{
    constexpr int kLines = 4 * int(NotificationCenter::BacklogLimit);
    NotificationCenter centre;
    QObject observer;
    int received = 0;
    centre.addObserver(&observer, QStringLiteral("Line"), nullptr, [&](const Notification&) { ++received; });
    QThread posterThread;
    posterThread.start();
    QObject receiver;
    QObject cancelled;
    receiver.moveToThread(&posterThread);
    cancelled.moveToThread(&posterThread);
    std::atomic<bool> full{false};
    std::atomic<int> calls{0};
    std::atomic<int> cancelledCalls{0};
    std::atomic<QThread*> calledOn{nullptr};
    std::atomic<qint64> backlogAtCall{-1};
    std::atomic<bool> posted{false};
    QMetaObject::invokeMethod(&receiver, [&] {
        {
            NotificationCenter::HoldOffScope hold;
            NotificationCenter::BatchScope batch;
            for (int i = 0; i < kLines; ++i)
                centre.postOnMainThread(QStringLiteral("Line"), nullptr, {}, false, i);
        }
        full = centre.isBacklogFull();
        centre.callWhenBacklogDrained(&receiver, [&] {
            calledOn = QThread::currentThread();
            backlogAtCall = centre.backlog();
            ++calls;
        });
        centre.callWhenBacklogDrained(&cancelled, [&] { ++cancelledCalls; });
        centre.cancelBacklogDrained(&cancelled);
        posted = true;
    }, Qt::QueuedConnection);
    // The main thread delivers nothing until the poster is through: it never waited for it.
    ASSERT_TRUE(waitFor(posted, 60000));
    EXPECT_TRUE(full.load());
    EXPECT_EQ(centre.backlog(), kLines);
    EXPECT_EQ(calls.load(), 0);

    ASSERT_TRUE(processUntil([&] { return received == kLines && calls.load() > 0; }, 60000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(calledOn.load(), &posterThread);
    EXPECT_LE(backlogAtCall.load(), NotificationCenter::BacklogLimit / 2);
    EXPECT_EQ(cancelledCalls.load(), 0);
    // Asked when the backlog is low already, the call comes at once.
    std::atomic<int> again{0};
    centre.callWhenBacklogDrained(&receiver, [&] { ++again; });
    EXPECT_TRUE(processUntil([&] { return again.load() == 1; }, 10000));
    posterThread.quit();
    posterThread.wait();
}

TEST(NotificationCenter, PostsMadeOnTheMainThreadAreDeliveredAtOnce)
{
    NotificationCenter* centre = NotificationCenter::defaultCenter();
    EXPECT_EQ(centre->thread(), qApp->thread());
    EXPECT_EQ(centre->thread(), QuorThread::mainThread());
    QObject observer;
    int calls = 0;
    centre->addObserver(&observer, "Now", nullptr, [&](const Notification&) { ++calls; });
    centre->postOnMainThread("Now", nullptr, {}, true);
    EXPECT_EQ(calls, 1);
    centre->postOnMainThread("Now", nullptr, {}, false);
    EXPECT_EQ(calls, 2);
    centre->removeObserver(&observer);
}

TEST(NotificationCenter, PostWhoseObjectWasDestroyedBeforeDeliveryIsDropped)
{
    NotificationCenter centre;
    QObject observer;
    QStringList seen;
    centre.addObserver(&observer, "", nullptr, [&](const Notification& n) {
        seen << n.name + (n.object ? "+obj" : "");
    });
    auto context = std::make_unique<QObject>();
    QObject other;
    std::thread worker([&] {
        centre.postOnMainThread("Gone", context.get());
        centre.postOnMainThread("NoObject", nullptr);
        centre.postOnMainThread("Alive", &other);
    });
    worker.join();
    context.reset();
    ASSERT_TRUE(processUntil([&] { return seen.contains("Alive+obj"); }));
    EXPECT_EQ(seen, QStringList({"NoObject", "Alive+obj"}));

    // A waiting poster whose context goes away before delivery is released, not left hanging.
    // The context is destroyed by an event filter on the centre: after the post is queued and
    // just before the centre handles it.
    seen.clear();
    context = std::make_unique<QObject>();
    ContextKiller killer(context);
    centre.installEventFilter(&killer);
    std::atomic<bool> returned{false};
    QObject* const doomed = context.get();
    std::thread waiting([&centre, &returned, doomed] {
        centre.postOnMainThread("GoneWaiting", doomed, {}, true);
        returned = true;
    });
    const bool released = processUntil([&] { return returned.load(); });
    waiting.join();
    centre.removeEventFilter(&killer);
    EXPECT_TRUE(released);
    EXPECT_FALSE(context);
    EXPECT_TRUE(seen.isEmpty());
}

TEST(NotificationCenter, WaitingPostReturnsWhenTheCentresThreadHasFinished)
{
    LogCapture log;
    QThread loopThread;
    loopThread.start();
    auto* centre = new NotificationCenter;
    QObject observer;
    std::atomic<int> calls{0};
    centre->addObserver(&observer, "", nullptr, [&](const Notification&) { ++calls; });
    centre->moveToThread(&loopThread);

    // While the thread runs its loop, a waiting post from here is delivered there.
    centre->postOnMainThread("Before", nullptr, {}, true);
    EXPECT_EQ(calls.load(), 1);

    loopThread.quit();
    loopThread.wait();
    std::atomic<bool> returned{false};
    std::thread poster([&] {
        centre->postOnMainThread("After", nullptr, {}, true); // must return, not hang
        returned = true;
    });
    if (!waitFor(returned)) {
        ADD_FAILURE() << "the waiting post hung after its centre's thread finished";
        loopThread.start(); // deliver it, so the poster can be joined
    }
    poster.join();
    loopThread.quit();
    loopThread.wait();
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains("\"After\""));
    delete centre; // its thread is gone; the undelivered event goes with it
}

TEST(NotificationCenter, WaitingPostAtShutdownIsDeliveredWhileTheMainThreadProcessesEvents)
{
    NotificationCenter centre;
    centre.setShuttingDown(true);
    centre.setShutdownWait(200ms);
    QObject observer;
    int calls = 0;
    centre.addObserver(&observer, "Close", nullptr, [&](const Notification&) { ++calls; });
    std::atomic<int> finished{0};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            centre.postOnMainThread("Close", nullptr, {}, true);
        finished = 1;
    });
    const bool done = processUntil([&] { return finished.load() == 1; });
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(calls, 20);
}

TEST(NotificationCenter, WaitingPostAtShutdownIsDroppedWhenTheMainThreadStopsDelivering)
{
    LogCapture log;
    NotificationCenter centre;
    centre.setShuttingDown(true);
    centre.setShutdownWait(100ms);
    QObject observer;
    int calls = 0;
    centre.addObserver(&observer, "", nullptr, [&](const Notification&) { ++calls; });
    // The main thread runs no events while the worker posts: both posts must come back.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        centre.postOnMainThread("First", nullptr, {}, true);
        centre.postOnMainThread("Second", nullptr, {}, true);
        returned = true;
    });
    if (!waitFor(returned)) {
        ADD_FAILURE() << "a waiting post hung at shutdown";
        processUntil([&] { return returned.load(); }); // deliver, so the worker can be joined
    }
    worker.join();
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("\"First\""));
    EXPECT_TRUE(lines[1].contains("\"Second\""));

    // Dropped means dropped: they are not delivered late either.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, AboutToQuitBeginsShutdown)
{
    NotificationCenter centre;
    NotificationCenter* shared = NotificationCenter::defaultCenter();
    ASSERT_FALSE(centre.isShuttingDown());
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(centre.isShuttingDown());
    EXPECT_TRUE(shared->isShuttingDown());
    shared->setShuttingDown(false); // the rest of this process's tests run normally
}

namespace {

// A display line stand-in that counts where it was freed: on the thread that made it or elsewhere.
struct NCFreedWhere {
    std::atomic<int> onPoster{0};
    std::atomic<int> elsewhere{0};
};

struct NCTrackedLine {
    NCTrackedLine(int n, NCFreedWhere& freed) : number(n), poster(std::this_thread::get_id()), freed(freed) {}
    ~NCTrackedLine() { (std::this_thread::get_id() == poster ? freed.onPoster : freed.elsewhere)++; }
    int number;
    std::thread::id poster;
    NCFreedWhere& freed;
};

// The main thread's side: numbered lines observed in the order they arrive.
struct NCLineReceiver {
    NotificationCenter centre;
    QObject observer;
    std::vector<int> received;
    NCFreedWhere freed;
    NCLineReceiver()
    {
        centre.addObserver(&observer, "Line", nullptr, [this](const Notification& n) {
            received.push_back((*n.payloadAs<std::shared_ptr<const NCTrackedLine>>())->number);
        });
    }
    // Posts line number on the calling thread, batched, without waiting.
    void post(int number)
    {
        centre.postOnMainThread("Line", nullptr, {}, false, std::make_shared<const NCTrackedLine>(number, freed));
    }
};

} // namespace

// What a batch carried is freed by the thread that posted it (when it starts its next batch, or
// when it ends), not one line at a time on the main thread; every line still arrives once, whole
// and in order, and each is freed exactly once.
TEST(NotificationCenter, DeliveredBatchesAreFreedByTheirPoster)
{
    NCLineReceiver lines;
    NotificationCenter& centre = lines.centre;
    std::vector<int>& received = lines.received;
    NCFreedWhere& freed = lines.freed;
    constexpr int kFirst = 3 * int(NotificationCenter::MaxBatch) + 7;
    std::atomic<bool> firstDelivered{false};
    std::atomic<bool> secondPosted{false};
    std::atomic<bool> secondDelivered{false};
    std::thread worker([&] {
        {
            NotificationCenter::BatchScope batch;
            for (int i = 0; i < kFirst; ++i)
                lines.post(i);
        }
        waitFor(firstDelivered, 60000);
        {
            NotificationCenter::BatchScope batch;
            lines.post(kFirst);
        }
        secondPosted = true;
        waitFor(secondDelivered, 60000);
    });
    ASSERT_TRUE(processUntil([&] { return int(received.size()) == kFirst; }));
    firstDelivered = true;
    ASSERT_TRUE(processUntil([&] { return secondPosted.load() && int(received.size()) == kFirst + 1; }));
    secondDelivered = true;
    worker.join();

    std::vector<int> expected(kFirst + 1);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(freed.onPoster.load(), kFirst + 1);
    EXPECT_EQ(freed.elsewhere.load(), 0);
    EXPECT_EQ(centre.backlog(), 0);
}

// A poster that ends before its batches were delivered leaves them whole: each line is delivered
// in order and then freed once, where it was delivered.
TEST(NotificationCenter, BatchesOfAPosterThatEndedAreDeliveredAndFreedOnce)
{
    NCLineReceiver lines;
    NotificationCenter& centre = lines.centre;
    std::vector<int>& received = lines.received;
    NCFreedWhere& freed = lines.freed;
    constexpr int kLines = 2 * int(NotificationCenter::MaxBatch) + 3;
    std::thread worker([&] {
        NotificationCenter::BatchScope batch;
        for (int i = 0; i < kLines; ++i)
            lines.post(i);
    });
    worker.join();
    ASSERT_TRUE(processUntil([&] { return int(received.size()) == kLines; }));
    std::vector<int> expected(kLines);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(freed.onPoster.load() + freed.elsewhere.load(), kLines);
    EXPECT_EQ(centre.backlog(), 0);
}

// A delivered batch goes back to its poster, which frees one of its lines with each line it posts
// next; an older batch that came back with it is freed at once, and what is left when the poster
// ends is freed then. Every line still arrives once, in order, and is freed once.
TEST(NotificationCenter, APosterFreesItsDeliveredLinesOneWithEachLineItPostsNext)
{
    NCLineReceiver lines;
    // A batch begun while nothing waits is handed over at IdleBatch; the rest goes as the scope ends.
    constexpr int kFirst = int(NotificationCenter::IdleBatch);
    constexpr int kAll = kFirst + int(NotificationCenter::MaxBatch);
    constexpr int kNext = 5;
    std::atomic<bool> delivered{false};
    std::atomic<bool> posted{false};
    std::vector<int> freedAfterEach;
    std::thread worker([&] {
        {
            NotificationCenter::BatchScope batch;
            for (int i = 0; i < kAll; ++i)
                lines.post(i);
        }
        waitFor(delivered, 60000);
        {
            NotificationCenter::BatchScope batch;
            for (int i = 0; i < kNext; ++i) {
                lines.post(kAll + i);
                freedAfterEach.push_back(lines.freed.onPoster.load());
            }
        }
        posted = true;
    });
    // Both batches were delivered and went back before the poster goes on.
    ASSERT_TRUE(processUntil([&] { return int(lines.received.size()) == kAll; }));
    delivered = true;
    ASSERT_TRUE(processUntil([&] { return posted.load() && int(lines.received.size()) == kAll + kNext; }));
    worker.join();

    std::vector<int> expectedFreed;
    for (int i = 1; i <= kNext; ++i)
        expectedFreed.push_back(kFirst + i);
    EXPECT_EQ(freedAfterEach, expectedFreed);
    std::vector<int> expected(kAll + kNext);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(lines.received, expected);
    // The last batch may come back after its poster ended: then it is freed where it was delivered.
    EXPECT_GE(lines.freed.onPoster.load(), kAll);
    EXPECT_EQ(lines.freed.onPoster.load() + lines.freed.elsewhere.load(), kAll + kNext);
    EXPECT_EQ(lines.centre.backlog(), 0);
}

// A batch begun while nothing waits for the main thread grows to IdleBatch before it is handed
// over; while a batch waits, the next is handed over at MaxBatch, so no more lines wait than the
// backlog's bound and one batch. The lines still arrive once each, in order.
TEST(NotificationCenter, ABatchGrowsTwiceAsLargeOnlyWhileNothingWaits)
{
    NCLineReceiver lines;
    constexpr int kSmall = int(NotificationCenter::MaxBatch);
    constexpr int kLarge = int(NotificationCenter::IdleBatch);
    static_assert(kLarge > kSmall && kLarge <= NotificationCenter::BacklogLimit);
    // The backlog seen by the poster after each count of lines posted (the main thread delivers
    // nothing meanwhile).
    std::vector<std::pair<int, qint64>> seen;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        NotificationCenter::HoldOffScope hold;
        NotificationCenter::BatchScope batch;
        int posted = 0;
        for (const int upTo : {kSmall + 1, kLarge - 1, kLarge, kLarge + kSmall - 1, kLarge + kSmall,
                               kLarge + 2 * kSmall}) {
            while (posted < upTo)
                lines.post(posted++);
            seen.emplace_back(upTo, lines.centre.backlog());
        }
        done = true;
    });
    waitFor(done, 60000);
    worker.join();
    const std::vector<std::pair<int, qint64>> expected{
        {kSmall + 1, 0},
        {kLarge - 1, 0},
        {kLarge, kLarge},
        {kLarge + kSmall - 1, kLarge},
        {kLarge + kSmall, kLarge + kSmall},
        {kLarge + 2 * kSmall, kLarge + 2 * kSmall},
    };
    EXPECT_EQ(seen, expected);
    ASSERT_TRUE(processUntil([&] { return int(lines.received.size()) == kLarge + 2 * kSmall; }));
    std::vector<int> all(kLarge + 2 * kSmall);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(lines.received, all);
    EXPECT_EQ(lines.centre.backlog(), 0);
}

// Posts to two centres from one scope keep their order: a post to the other centre hands over what
// was collected for the first, and the next post to the first starts a batch of its own.
TEST(NotificationCenter, PostsToTwoCentresFromOneScopeArriveInTheOrderMade)
{
    NotificationCenter first;
    NotificationCenter second;
    QObject observer;
    QStringList seen;
    auto note = [&](const Notification& n) { seen << n.name; };
    first.addObserver(&observer, "", nullptr, note);
    second.addObserver(&observer, "", nullptr, note);
    std::thread worker([&] {
        NotificationCenter::BatchScope batch;
        first.postOnMainThread("A1", nullptr);
        first.postOnMainThread("A2", nullptr);
        second.postOnMainThread("B1", nullptr);
        first.postOnMainThread("A3", nullptr);
        second.postOnMainThread("B2", nullptr);
        second.postOnMainThread("B3", nullptr);
    });
    worker.join();
    ASSERT_TRUE(processUntil([&] { return seen.size() == 6; }));
    EXPECT_EQ(seen, QStringList({"A1", "A2", "B1", "A3", "B2", "B3"}));
}
