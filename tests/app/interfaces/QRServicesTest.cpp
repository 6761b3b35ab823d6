// The registry of services: an implementation is found by its interface's type, kept alive while
// it is registered, and removed by its registration's undoing, which leaves alone a later one that
// replaced it; two interfaces never share a slot.
#include "QRServices.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual int answer() const = 0;
};

struct CountingService {
    int count = 0;
};

struct FixedGreeter : Greeter {
    explicit FixedGreeter(int value, bool* gone = nullptr) : value(value), gone(gone) {}
    ~FixedGreeter() override
    {
        if (gone)
            *gone = true;
    }
    int answer() const override { return value; }
    int value;
    bool* gone;
};

} // namespace

TEST(QRServicesTest, AProvidedServiceIsFoundByItsTypeAndKeptUntilItsUndoing)
{
    ASSERT_EQ(QRServices::get<Greeter>(), nullptr);
    bool gone = false;
    QRRegistration::Undo undo = QRServices::provide<Greeter>(std::make_shared<FixedGreeter>(7, &gone));
    ASSERT_NE(QRServices::get<Greeter>(), nullptr);
    EXPECT_EQ(QRServices::get<Greeter>()->answer(), 7);
    EXPECT_EQ(QRServices::get<CountingService>(), nullptr);
    EXPECT_FALSE(gone);
    undo();
    EXPECT_EQ(QRServices::get<Greeter>(), nullptr);
    undo = {};
    EXPECT_TRUE(gone);
}

TEST(QRServicesTest, UndoingAReplacedServiceLeavesTheLaterOne)
{
    QRRegistration::Undo first = QRServices::provide<Greeter>(std::make_shared<FixedGreeter>(1));
    FixedGreeter later(2);
    QRServices::set<Greeter>(&later);
    first();
    ASSERT_EQ(QRServices::get<Greeter>(), &later);
    QRServices::set<Greeter>(nullptr);
    EXPECT_EQ(QRServices::get<Greeter>(), nullptr);
}

TEST(QRServicesTest, EachTypeHasItsOwnSlot)
{
    CountingService counter;
    FixedGreeter greeter(3);
    QRServices::set<CountingService>(&counter);
    QRServices::set<Greeter>(&greeter);
    EXPECT_EQ(QRServices::get<CountingService>(), &counter);
    EXPECT_EQ(QRServices::get<Greeter>(), &greeter);
    QRServices::set<CountingService>(nullptr);
    EXPECT_EQ(QRServices::get<CountingService>(), nullptr);
    EXPECT_EQ(QRServices::get<Greeter>(), &greeter);
    QRServices::set<Greeter>(nullptr);
}
