/*
 * Checks that QRObjects, with or without a parent, reach the shared FakeAppServices delegate, and
 * that registering it a second time leaves it in place.
 */
#include <gtest/gtest.h>

#include "FakeAppServices.h"
#include "QRObject.h"

TEST(QRObject, EveryInstanceReachesTheRegisteredDelegate)
{
    QRObject a;
    QRObject b(&a);
    EXPECT_EQ(a.quor(), &FakeAppServices::instance());
    EXPECT_EQ(b.quor(), &FakeAppServices::instance());
    EXPECT_EQ(QRObject::sharedQuorInstance(), &FakeAppServices::instance());
    // Registering the same delegate again is harmless.
    QRObject::setSharedQuorInstance(&FakeAppServices::instance());
    EXPECT_EQ(QRObject::sharedQuorInstance(), &FakeAppServices::instance());
}
