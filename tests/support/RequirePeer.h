#pragma once
// Ends a test whose peer did not start: skipped when the peer's program is not installed here,
// failed when it is installed but would not run. For the main thread of a gtest test.
#include <QString>
#include <gtest/gtest.h>

// True when why (from a peer starter) says that the peer's program is not installed.
inline bool peerMissing(const QString& why)
{
    return why.endsWith(QStringLiteral(" is not installed"));
}

#define REQUIRE_PEER(peer, why)                                                                   \
    do {                                                                                          \
        if (!(peer)) {                                                                            \
            if (peerMissing(why))                                                                 \
                GTEST_SKIP() << (why).toStdString();                                              \
            FAIL() << (why).toStdString();                                                        \
        }                                                                                         \
    } while (false)
