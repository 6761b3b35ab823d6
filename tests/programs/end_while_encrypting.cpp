// A program that ends while another of its threads still encrypts, as the client may when it
// quits with a connection thread busy: it initialises the library as the client does, lets the
// thread run a while, then returns from main. The process must end cleanly, without a report
// from the sanitizers (tests/platform/CryptoLibraryTest.cpp runs it).
#include "Crypto.h"

#include <QByteArray>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Outlives main: the thread still counts while the process ends.
std::atomic<int> rounds{0};

} // namespace

int main()
{
    if (!Crypto::initializeLibrary()) {
        std::fputs("OpenSSL could not be initialised\n", stderr);
        return 2;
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
    return 0;
}
