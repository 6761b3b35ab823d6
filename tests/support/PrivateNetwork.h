#pragma once
// A network of the test's own: the calling thread (the test's main thread, and every program it
// starts from then on) leaves the machine's network for a new namespace with only its loopback
// interface, up. A daemon there may listen on a fixed port such as 113 without meeting another
// test or the machine. Needs root; why says what is missing when it fails.
#include <QString>

bool enterPrivateNetwork(QString* why);

// Skips the test when no private network can be made here.
#define REQUIRE_PRIVATE_NETWORK()                                                                 \
    do {                                                                                          \
        QString whyNoNetwork;                                                                     \
        if (!enterPrivateNetwork(&whyNoNetwork))                                                  \
            GTEST_SKIP() << whyNoNetwork.toStdString();                                           \
    } while (false)
