// Both base64 decoders on arbitrary text, and encoding followed by lenient decoding, which must
// give back the input.
#include "Base64.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::optional<QByteArray> lenient = QuorExtension::decodeBase64(input);
    if (lenient && lenient->size() > input.size())
        std::abort();
    const std::optional<QByteArray> strict = QuorExtension::decodeFromBase64(input);
    if (strict) {
        // Whatever the strict decoder accepts, the lenient one reads the same way.
        if (!lenient || *lenient != *strict)
            std::abort();
        if (QuorExtension::encodeBase64(*strict).size() != input.size())
            std::abort();
    }

    const QByteArray encoded = QuorExtension::encodeBase64(input);
    if (encoded.size() != (input.size() + 2) / 3 * 4)
        std::abort();
    if (QuorExtension::decodeBase64(encoded) != input.toByteArray())
        std::abort();
    if (!input.isEmpty() && QuorExtension::decodeFromBase64(encoded) != input.toByteArray())
        std::abort();
    const QByteArray terminated = QuorExtension::encodeToBase64(input);
    if (terminated.size() != encoded.size() + 1 || terminated.back() != '\0')
        std::abort();
    return 0;
}
