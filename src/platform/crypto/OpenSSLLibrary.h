#pragma once
// libcrypto and libssl, loaded on first use rather than at start: a session that never encrypts
// a message, reads a certificate or lists cipher suites does not map them (Qt's TLS backend loads
// them for itself when a TLS connection starts), which keeps megabytes out of memory. A function
// is looked up once, by name, with its type from the OpenSSL headers:
//
//     QUOR_OPENSSL(EVP_CIPHER_fetch)(nullptr, "BF-ECB", nullptr)
//
// Entry points call OpenSSLLibrary::load first and fail with its error when the libraries are
// missing; a function missing from a library that loaded ends the program with a message (the
// installed library is not the one the program was built for). Any thread.

#include <QString>

namespace OpenSSLLibrary {

// Loads both libraries (once); false, with error saying why, when they cannot be loaded.
bool load(QString* error = nullptr);
// The function name of libcrypto or libssl; never null.
void* function(const char* name);

} // namespace OpenSSLLibrary

#define QUOR_OPENSSL(name)                                                                              \
    ([]() {                                                                                             \
        static const auto resolved = reinterpret_cast<decltype(&::name)>(OpenSSLLibrary::function(#name)); \
        return resolved;                                                                                \
    }())
