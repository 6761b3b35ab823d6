/*
 * Turns bytes into base64 text and back, working in groups of three bytes to four characters. Both
 * decoders look characters up through sextet and rebuild bytes with appendGroup, so they share one
 * alphabet table and differ in which input they accept. On the lenient path decodeBase64 skips to
 * the next alphabet character, then readLenientGroup consumes one group and tells the loop whether
 * to go on. No state is kept between calls.
 */
#include "Base64.h"

#include <array>

namespace QuorExtension {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int NotInAlphabet = -1;

// Inverts Alphabet: 'A' gives 0, '/' gives 63, and a byte outside it, '=' included, gives
// NotInAlphabet. The fill has to come first, because an entry left at 0 would read as 'A'.
constexpr std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = NotInAlphabet;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr std::array<signed char, 256> DecodeTable = makeDecodeTable();

int sextet(char c)
{
    // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
    return DecodeTable[static_cast<unsigned char>(c)];
}

// Appends the bytes of one group of four sextets (the unused ones 0); count is 1 to 3.
void appendGroup(QByteArray& out, const int (&values)[4], int count)
{
    // The first sextet lands in the top bits. "TWE=" gives 19, 22, 4 and 0, so bits is 0x4D6100,
    // and a count of 2 appends 0x4D and 0x61.
    const quint32 bits = (quint32(values[0]) << 18) | (quint32(values[1]) << 12)
                         | (quint32(values[2]) << 6) | quint32(values[3]);
    out.append(char(bits >> 16));
    if (count > 1)
        out.append(char((bits >> 8) & 0xFF));
    if (count > 2)
        out.append(char(bits & 0xFF));
}

// Lenient decoding reads one group; the position is bounded by the input throughout.
enum class GroupEnd { More, Finished, Invalid };

// Needs i to be on an alphabet character, which the skip loop in decodeBase64 ensures; the first
// sextet is therefore not checked here.
GroupEnd readLenientGroup(QByteArrayView text, qsizetype& i, QByteArray& out)
{
    int values[4] = {0, 0, 0, 0};
    values[0] = sextet(text[i++]);
    for (int place = 1; place < 4; ++place) {
        while (i < text.size() && sextet(text[i]) == NotInAlphabet && text[i] != '\n'
               && text[i] != '=')
            ++i;
        if (i == text.size()) {
            // Unpadded end: whatever the group holds so far, as long as it makes a byte.
            if (place == 1)
                return GroupEnd::Invalid;
            // place characters are held at this point, and they carry place - 1 whole bytes: two
            // characters give one byte, three give two.
            appendGroup(out, values, place - 1);
            return GroupEnd::Finished;
        }
        const char c = text[i++];
        if (c == '\n' || (c == '=' && place == 1))
            return GroupEnd::Invalid;
        if (c == '=') {
            appendGroup(out, values, place - 1);
            return GroupEnd::Finished;
        }
        // c is in the alphabet here, since the skip loop stops early only for such a character, a
        // line feed or "=", and the last two have returned above.
        values[place] = sextet(c);
    }
    appendGroup(out, values, 3);
    return GroupEnd::More;
}

} // namespace

QByteArray encodeBase64(QByteArrayView data)
{
    QByteArray out;
    // Rounds up to whole groups: 4 bytes reserve 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    qsizetype i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const quint32 bits = (quint32(bytes[i]) << 16) | (quint32(bytes[i + 1]) << 8) | bytes[i + 2];
        out.append(Alphabet[bits >> 18]);
        out.append(Alphabet[(bits >> 12) & 0x3F]);
        out.append(Alphabet[(bits >> 6) & 0x3F]);
        out.append(Alphabet[bits & 0x3F]);
    }
    const qsizetype rest = data.size() - i;
    if (rest > 0) {
        // Testing rest keeps bytes[i + 1] from being read past the end. A lone 0x4D gives 0x4D0000
        // and so "TQ==".
        const quint32 bits = (quint32(bytes[i]) << 16) | (rest == 2 ? quint32(bytes[i + 1]) << 8 : 0);
        out.append(Alphabet[bits >> 18]);
        out.append(Alphabet[(bits >> 12) & 0x3F]);
        out.append(rest == 2 ? Alphabet[(bits >> 6) & 0x3F] : '=');
        out.append('=');
    }
    return out;
}

QByteArray encodeToBase64(QByteArrayView data)
{
    QByteArray out = encodeBase64(data);
    out.append('\0');
    return out;
}

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    qsizetype i = 0;
    for (;;) {
        while (i < text.size() && sextet(text[i]) == NotInAlphabet)
            ++i;
        if (i == text.size())
            return out;
        switch (readLenientGroup(text, i, out)) {
        case GroupEnd::More: break;
        // Text after the closing "=" is ignored.
        case GroupEnd::Finished: return out;
        case GroupEnd::Invalid: return std::nullopt;
        }
    }
}

std::optional<QByteArray> decodeFromBase64(QByteArrayView text)
{
    const qsizetype length = text.size();
    // Passing this check means at least four characters, so the padding test can look at the last
    // two.
    if (length == 0 || length % 4 != 0)
        return std::nullopt;
    // Padding: "=" in the last place, or in the last two; never "=" followed by data.
    qsizetype padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    QByteArray out;
    out.reserve(length / 4 * 3);
    for (qsizetype group = 0; group < length; group += 4) {
        const bool last = group + 4 == length;
        const int count = last ? 3 - int(padding) : 3;
        int values[4] = {0, 0, 0, 0};
        // count bytes need count + 1 characters. For "TQ==" padding is 2 and count 1, so just T
        // and Q are looked up; an "=" in a place that is looked up fails as NotInAlphabet.
        for (int place = 0; place < count + 1; ++place) {
            values[place] = sextet(text[group + place]);
            if (values[place] == NotInAlphabet)
                return std::nullopt;
        }
        appendGroup(out, values, count);
    }
    return out;
}

} // namespace QuorExtension
