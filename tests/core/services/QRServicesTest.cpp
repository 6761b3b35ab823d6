// The registry of services: an implementation is found by its interface's type, kept alive while
// it is registered, and removed by its registration's undoing, which leaves alone a later one that
// replaced it; two interfaces never share a slot. A list of named entries of one type keeps the
// order they were first added in, a later entry of a name taking the earlier one's place.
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
    QRServices::Undo undo = QRServices::provide<Greeter>(std::make_shared<FixedGreeter>(7, &gone));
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
    QRServices::Undo first = QRServices::provide<Greeter>(std::make_shared<FixedGreeter>(1));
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

namespace {

struct Named {
    int value;
};

std::vector<int> valuesOfAll()
{
    std::vector<int> values;
    for (const Named* entry : QRServices::all<Named>())
        values.push_back(entry->value);
    return values;
}

} // namespace

TEST(QRServicesTest, NamedEntriesKeepTheirFirstPlaceAndAReplacedOneIsNotRemovedByItsOldUndoing)
{
    bool gone = false;
    QRServices::Undo a = QRServices::add<Named>(QStringLiteral("a"), std::make_shared<Named>(Named{1}));
    QRServices::Undo b = QRServices::add<Named>(QStringLiteral("b"), std::make_shared<Named>(Named{2}));
    EXPECT_EQ(valuesOfAll(), (std::vector<int>{1, 2}));
    ASSERT_NE(QRServices::find<Named>(QStringLiteral("b")), nullptr);
    EXPECT_EQ(QRServices::find<Named>(QStringLiteral("b"))->value, 2);
    EXPECT_EQ(QRServices::find<Named>(QStringLiteral("c")), nullptr);
    EXPECT_EQ(QRServices::get<Named>(), nullptr) << "a list is not the single slot of its type";

    // A later "a" takes the first one's place; the first's undoing leaves it.
    QRServices::Undo laterA = QRServices::add<Named>(QStringLiteral("a"), std::make_shared<Named>(Named{3}));
    EXPECT_EQ(valuesOfAll(), (std::vector<int>{3, 2}));
    a();
    EXPECT_EQ(valuesOfAll(), (std::vector<int>{3, 2}));

    std::shared_ptr<FixedGreeter> kept = std::make_shared<FixedGreeter>(4, &gone);
    QRServices::Undo greeter = QRServices::add<Greeter>(QStringLiteral("a"), kept);
    kept.reset();
    EXPECT_EQ(valuesOfAll(), (std::vector<int>{3, 2})) << "each type has its own list";
    EXPECT_FALSE(gone) << "an entry is kept while it is registered";
    greeter();
    EXPECT_TRUE(gone);
    EXPECT_EQ(QRServices::find<Greeter>(QStringLiteral("a")), nullptr);

    laterA();
    b();
    EXPECT_TRUE(QRServices::all<Named>().empty());
}
