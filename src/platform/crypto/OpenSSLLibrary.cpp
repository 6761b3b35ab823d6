#include "OpenSSLLibrary.h"

#include <QtGlobal>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <mutex>

namespace {

struct Libraries {
    void* crypto = nullptr;
    void* ssl = nullptr;
    QString error;
};

const Libraries& libraries()
{
    static const Libraries loaded = [] {
        Libraries l;
        // The names the program was linked against; libssl needs libcrypto's symbols.
        l.crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_GLOBAL);
        l.ssl = l.crypto ? dlopen("libssl.so.3", RTLD_NOW | RTLD_GLOBAL) : nullptr;
        // Set up without the clean-up at exit (see Crypto::initializeLibrary): this runs before
        // Qt's TLS backend, which the callers load only after this.
        using Init = decltype(&OPENSSL_init_crypto);
        if (l.crypto && l.ssl) {
            if (auto init = reinterpret_cast<Init>(dlsym(l.crypto, "OPENSSL_init_crypto")))
                init(OPENSSL_INIT_NO_ATEXIT, nullptr);
        }
        if (!l.crypto || !l.ssl)
            l.error = QStringLiteral("The OpenSSL 3 libraries cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
        return l;
    }();
    return loaded;
}

} // namespace

namespace OpenSSLLibrary {

bool load(QString* error)
{
    const Libraries& l = libraries();
    if (!l.error.isEmpty() && error)
        *error = l.error;
    return l.error.isEmpty();
}

void* function(const char* name)
{
    const Libraries& l = libraries();
    if (!l.error.isEmpty())
        qFatal("%s", qPrintable(l.error));
    void* found = dlsym(l.crypto, name);
    if (!found)
        found = dlsym(l.ssl, name);
    if (!found)
        qFatal("The OpenSSL libraries lack %s: they are not the version this program was built for", name);
    return found;
}

} // namespace OpenSSLLibrary
