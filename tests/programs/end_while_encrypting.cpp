// A program that ends while another of its threads still encrypts, as the client may when it
// quits with a connection thread busy. As in the client, OpenSSL is not loaded at start: the
// thread's first key loads it (exit code 3 when it was mapped before, 4 when it was not loaded by
// then). The thread runs a while, then main returns. The process must end cleanly, without a
// report from the sanitizers (tests/platform/CryptoTest.cpp runs it).
#include "Crypto.h"

#include <QByteArray>
#include <QFile>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Outlives main: the thread still counts while the process ends.
std::atomic<int> rounds{0};

bool cryptoMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcrypto.so");
}

} // namespace

int main()
{
    if (cryptoMapped()) {
        std::fputs("OpenSSL was loaded before its first use\n", stderr);
        return 3;
    }
    // Detached on purpose: this thread is the one still at work when the process ends.
    std::thread([] {
        const Crypto::BlowfishKey key(QByteArrayView("end while encrypting"));
        for (;;) {
            QByteArray block = Crypto::randomBytes(Crypto::BlowfishKey::blockSize).value_or(QByteArray(8, 'x'));
            key.encryptEcb(block);
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    }).detach();
    while (rounds.load(std::memory_order_relaxed) < 100)
        std::this_thread::yield();
    if (!cryptoMapped()) {
        std::fputs("OpenSSL was not loaded by its first use\n", stderr);
        return 4;
    }
    return 0;
}
