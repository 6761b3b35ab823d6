// The display record and its trip from a producer thread to the main thread.
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "WallClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

TEST(QRMessage, MissingTextReadsAsEmptyAndTheRestIsKept)
{
    const auto m = QRMessage::make(QString(), QString(), QRMessage::Join);
    EXPECT_FALSE(m->message().isNull());
    EXPECT_EQ(m->message(), "");
    EXPECT_TRUE(m->from().isNull());
    EXPECT_TRUE(m->userInfo().isEmpty());
    EXPECT_FALSE(m->isOwnMessage());

    const auto own = QRMessage::make("hi", "bob", QRMessage::Standard, {{QROwnMessage, "1"}});
    EXPECT_EQ(own->message(), "hi");
    EXPECT_EQ(own->from(), "bob");
    EXPECT_EQ(own->type(), 1);
    EXPECT_TRUE(own->isOwnMessage());
}

TEST(QRMessage, DateIsTheWholeSecondOfCreation)
{
    EXPECT_EQ(QRMessage::makeAt(1234567890, "x", "y", QRMessage::Info)->date(), 1234567890);
    // Past January 2038 the date still reads back.
    EXPECT_EQ(QRMessage::makeAt(4102444800, "x", "y", QRMessage::Info)->date(), 4102444800);

    // Lines are stamped from the coarse clock: read around the stamp with it, and it is the
    // precise clock's second or the one before.
    const qint64 before = WallClock::currentSeconds();
    const qint64 date = QRMessage::make("x", "y", QRMessage::Info)->date();
    const qint64 after = WallClock::currentSeconds();
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
    const qint64 precise = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(precise - date == 0 || precise - date == 1) << precise << " " << date;
}

// A line's type is given by its name: a bare number is refused at compile time.
template <typename T>
concept MakesALineOfType = requires(T type) { QRMessage::make(QString(), QString(), type); };
static_assert(MakesALineOfType<QRMessage::Type>);
static_assert(!MakesALineOfType<int> && !MakesALineOfType<qint32>);

TEST(QRMessage, UnknownTypeCodesAreKeptButShownAsInfo)
{
    const std::vector<std::pair<qint32, QRMessage::Type>> cases = {
        {0, QRMessage::Info}, {9, QRMessage::Action}, {16, QRMessage::Topic},
        {17, QRMessage::Info}, {-1, QRMessage::Info}, {1000, QRMessage::Info}};
    for (const auto& [code, shown] : cases) {
        const auto m = QRMessage::make("x", "y", QRMessage::Type(code));
        EXPECT_EQ(m->type(), code);
        EXPECT_EQ(m->displayType(), shown) << code;
    }
}

TEST(QRMessage, RecordsPostedFromAProducerArriveOnTheMainThreadInOrder)
{
    NotificationCenter* centre = NotificationCenter::defaultCenter();
    QObject context;
    QObject display;
    std::vector<QString> lines;
    bool offMain = false;
    centre->addObserver(&display, QRMessageNeedDisplay, &context, [&](const Notification& n) {
        offMain |= QThread::currentThread() != qApp->thread();
        const auto* record = n.payloadAs<std::shared_ptr<const QRMessage>>();
        ASSERT_NE(record, nullptr);
        lines.push_back((*record)->message());
    });

    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) {
            centre->postOnMainThread(QRMessageNeedDisplay, &context, {}, false,
                                     QRMessage::make(QString::number(i), "srv", QRMessage::Server));
        }
    });
    producer.join();
    EXPECT_TRUE(lines.empty()); // the producer never waited for the display

    QDeadlineTimer deadline(20000);
    while (lines.size() < 100 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    centre->removeObserver(&display);

    ASSERT_EQ(lines.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lines[i], QString::number(i));
    EXPECT_FALSE(offMain);
}

namespace {

// A record held by a thread-local object of the test thread, freed when the thread ends.
struct HeldToTheEnd {
    std::shared_ptr<const QRMessage> record;
};
thread_local HeldToTheEnd t_held;

} // namespace

// The blocks of freed records are kept by the thread that frees them for the records it makes next.
// Records still live when their maker ends, records freed on another thread, and a record freed
// while its thread ends (after the thread's kept blocks were given back) keep their contents until
// they are freed: the sanitizers of the test build report a block used after it was freed.
TEST(QRMessage, RecordsFreeOnAnyThreadAndOutliveTheirMaker)
{
    std::vector<std::shared_ptr<const QRMessage>> survivors;
    std::thread maker([&] {
        // Made before the thread keeps any block: destroyed after the kept blocks were given back.
        t_held.record = QRMessage::make("held to the end", "maker", QRMessage::Standard);
        for (int round = 0; round < 3; ++round) {
            std::vector<std::shared_ptr<const QRMessage>> batch;
            for (int i = 0; i < 300; ++i)
                batch.push_back(QRMessage::makeAt(round, QString::number(i), "maker", QRMessage::Standard));
            // Every third record outlives the thread; the rest are freed here, more than it keeps.
            for (int i = 0; i < 300; i += 3)
                survivors.push_back(batch[std::size_t(i)]);
        }
    });
    maker.join();

    ASSERT_EQ(survivors.size(), 300u);
    for (std::size_t i = 0; i < survivors.size(); ++i) {
        EXPECT_EQ(survivors[i]->date(), qint64(i / 100));
        EXPECT_EQ(survivors[i]->message(), QString::number(int(i % 100) * 3));
        EXPECT_EQ(survivors[i]->from(), "maker");
    }
    // Freed here, on another thread than their maker's, and made again from the blocks kept here.
    survivors.clear();
    std::vector<std::shared_ptr<const QRMessage>> remade;
    for (int i = 0; i < 300; ++i)
        remade.push_back(QRMessage::make(QString::number(i), "main", QRMessage::Server));
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(remade[std::size_t(i)]->message(), QString::number(i));
}
