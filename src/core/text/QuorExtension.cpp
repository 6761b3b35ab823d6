// Address parts, ban masks, name and number tests, the nick hash and wildcard matching.
#include "QuorExtension.h"

#include "Utf8Buffer.h"
#include "WildcardMatch.h"

#include <climits>

namespace QuorExtension {

namespace {

bool isIdentStatus(QChar c)
{
    return c == u'^' || c == u'~' || c == u'+' || c == u'=' || c == u'-';
}


bool isAsciiSpace(char16_t c)
{
    // The white space of strtol(3) and isspace(3) in the C locale.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The generalised host of a ban mask: an IPv6 or IPv4 address loses its last piece, a name
// keeps its last two labels.
QString hostmask(const QString& host)
{
    if (host.contains(u':')) {
        // The last colon stays: 2001:db8::1 becomes 2001:db8::*.
        const qsizetype lastColon = host.lastIndexOf(u':');
        return host.left(lastColon + 1) + u'*';
    }
    const QStringList labels = host.split(u'.');
    if (host.contains(u'.') && labels.size() == 4) {
        for (const QString& label : labels) {
            int value = 0;
            if (intValue(label, &value) && value < 256)
                return host.left(host.lastIndexOf(u'.') + 1) + u'*';
        }
    }
    if (labels.size() > 2)
        return QStringLiteral("*.") + labels[labels.size() - 2] + u'.' + labels.last();
    // One or two labels are kept whole, with no dot after the star: example.net becomes
    // *example.net.
    return u'*' + host;
}

} // namespace

QStringView nickPartView(QStringView address)
{
    return nickAndUserhostPartViews(address).nick;
}

QString nickPart(QStringView address)
{
    return nickPartView(address).toString();
}

QString nonautoreleasedNickPart(QStringView address)
{
    return nickPart(address);
}

std::optional<QStringView> userhostPartView(QStringView address)
{
    return nickAndUserhostPartViews(address).userhost;
}

// Both views point into address's own characters, so they must not outlive them.
// "~nick!~user@host" splits into "nick" and "user@host"; without a "!" the whole address counts as
// the nick and there is no userhost.
AddressPartViews nickAndUserhostPartViews(QStringView address)
{
    // The nick's "!" is the address's first one: a leading "~" skipped for the nick is no "!".
    const qsizetype bang = unitFrom(address, u'!');
    const qsizetype nickFrom = address.startsWith(u'~') ? 1 : 0;
    if (bang < 0)
        return {address.mid(nickFrom), std::nullopt};
    QStringView rest = address.mid(bang + 1);
    // At most one status mark is dropped, so "~+user@host" keeps its "+".
    if (!rest.isEmpty() && isIdentStatus(rest.front()))
        rest = rest.mid(1);
    // The length cannot be negative: when a leading "~" is skipped, the "!" is at index 1 or
    // later.
    return {address.sliced(nickFrom, bang - nickFrom), rest};
}

QString userhostPart(QStringView address)
{
    const std::optional<QStringView> part = userhostPartView(address);
    return part ? part->toString() : QString();
}

// Keeps the status mark that userhostPart drops: "nick!~user@host" gives "~user@host".
QString nonautoreleasedUserHostPart(QStringView address)
{
    const qsizetype bang = address.indexOf(u'!');
    return bang < 0 ? QString() : address.mid(bang + 1).toString();
}

QString userPart(QStringView address)
{
    const qsizetype bang = address.indexOf(u'!');
    const qsizetype at = address.indexOf(u'@');
    // The first "@" must come after the first "!", otherwise the length taken below would be
    // negative. A status mark stays part of the user.
    if (bang < 0 || at < 0 || at < bang)
        return QString();
    return address.mid(bang + 1, at - bang - 1).toString();
}

QString hostPart(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    return at < 0 ? QString() : address.mid(at + 1).toString();
}

// Ends at a second "@", where hostPart runs on to the end: for "n!u@h@x" this gives "h" and
// hostPart gives "h@x".
QString IPAddressPart(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at < 0)
        return QString();
    const qsizetype next = address.indexOf(u'@', at + 1);
    return address.mid(at + 1, next < 0 ? -1 : next - at - 1).toString();
}

QString addressUsingMask(QStringView address, int kind)
{
    if (kind <= 0 || kind > 16)
        return address.toString();
    QString nick = nickPart(address);
    QString user = userPart(address);
    QString host = hostPart(address);
    const QString star = QStringLiteral("*");
    // Missing parts become "*", so the mask always has all three pieces and user has a first
    // character to look at below.
    if (nick.isEmpty())
        nick = star;
    if (user.isEmpty())
        user = star;
    if (host.isEmpty())
        host = star;
    // Kinds 11 to 16 put their own star before the user, so a leading mark or star goes first:
    // "~rob" ends up as "*rob", and a lone "*" stays "*" instead of doubling.
    if (kind >= 11) {
        const QChar first = user.front();
        if (isIdentStatus(first) || first == u'*')
            user.remove(0, 1);
    }
    const auto mask = [](const QString& n, const QString& u, const QString& h) {
        return n + u'!' + u + u'@' + h;
    };
    switch (kind) {
    case 1: return mask(nick, user, hostmask(host));
    case 2: return mask(nick, user, star);
    case 3: return mask(nick, star, host);
    case 4: return mask(nick, star, hostmask(host));
    case 5: return mask(nick, star, star);
    case 6: return mask(star, user, host);
    case 7: return mask(star, user, hostmask(host));
    case 8: return mask(star, user, star);
    case 9: return mask(star, star, host);
    case 10: return mask(star, star, hostmask(host));
    case 11: return mask(nick, star + user, host);
    case 12: return mask(nick, star + user, hostmask(host));
    case 13: return mask(nick, star + user, star);
    case 14: return mask(star, star + user, host);
    case 15: return mask(star, star + user, hostmask(host));
    default: return mask(star, star + user, star); // 16
    }
}

// The first character alone decides, so "#" by itself counts as a channel name.
bool isChannelName(QStringView name)
{
    if (name.isEmpty())
        return false;
    const QChar c = name.front();
    return c == u'&' || c == u'#' || c == u'!' || c == u'+' || c == u'.' || c == u'~';
}

bool isProcess(QStringView name)
{
    return name.startsWith(ProcessPrefix);
}

// Reads the number at the front and ignores what follows it: "12abc" gives 12. The value is
// written even when the answer is false, so text without digits stores 0.
bool intValue(QStringView text, int* value)
{
    qsizetype i = 0;
    while (i < text.size() && isAsciiSpace(text[i].unicode()))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Accumulate towards the sign and clamp, so an over-long number saturates instead of
    // overflowing.
    long long magnitude = 0;
    // The negative limit is one larger, 2147483648, so INT_MIN itself can be read. Clamping after
    // every digit keeps the next multiplication by ten far inside long long, however many digits
    // follow.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < text.size() && isDigit(text[i].unicode()); ++i) {
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit)
            magnitude = limit;
    }
    const int result = static_cast<int>(negative ? -magnitude : magnitude);
    if (value)
        *value = result;
    // A zero result is ambiguous, so it counts as a number only when the text itself starts with
    // "0": "0" is true, "abc" is false.
    return result != 0 || text.startsWith(u'0');
}

namespace {
// The whole text must be one run of digits, with white space allowed around it. " -5 " passes when
// allowMinus is set; "+5", "5a", "-" and empty text fail. Size is not checked, so a number
// accepted here may still saturate in intValue.
bool isNumber(QStringView text, bool allowMinus)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isAsciiSpace(text[i].unicode()))
        ++i;
    if (allowMinus && i < n && text[i] == u'-')
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && isDigit(text[i].unicode()))
        ++i;
    if (i == digitsStart)
        return false;
    while (i < n && isAsciiSpace(text[i].unicode()))
        ++i;
    return i == n;
}
} // namespace

bool isNum(QStringView text)
{
    return isNumber(text, true);
}

bool isUnsignedNum(QStringView text)
{
    return isNumber(text, false);
}

int stringMatchWild(QStringView string, QStringView pattern, bool caseInsensitive)
{
    // Only a null pattern is turned away here; an empty one that is not null goes on to the
    // matcher.
    if (pattern.isNull())
        return 0;
    // The buffers are named locals because the matcher works on views of them, which must stay
    // valid during the call.
    const Utf8Buffer patternBytes(pattern);
    const Utf8Buffer stringBytes(string);
    return caseInsensitive ? wildcardMatchCaseInsensitive(patternBytes.view(), stringBytes.view())
                           : wildcardMatchCaseSensitive(patternBytes.view(), stringBytes.view());
}

// Hashes the UTF-8 bytes after case folding, so nicks that differ only in the case the table folds
// get the same value. An empty nick hashes to 0.
quint32 myHash(QStringView nick)
{
    const Utf8Buffer bytes(nick);
    quint32 h = 0;
    for (char byte : bytes.view()) {
        // The cast matters where char is signed: a byte above 0x7F would otherwise become a
        // negative index.
        h = (h << 4) + caseFoldTable[static_cast<unsigned char>(byte)];
        // The top four bits are folded back into bits 4 to 7 and then cleared: 0x12345678 becomes
        // 0x02345668. The hash thus stays below 2^28, and the next shift by four loses no bits.
        const quint32 g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

} // namespace QuorExtension
