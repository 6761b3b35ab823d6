// Regular-expression substitution with glibc's POSIX matcher.
#include "QRRegexSubstitution.h"

#include "QuorExtension.h"
#include "QRUtf8CtypeScope.h"

#include <regex.h>
#include <vector>

namespace {

// Replaces matches of a POSIX regular expression in UTF-16 text by way of a UTF-8 copy. The
// constructor compiles the pattern once; substitute() then encodes the text, searches the bytes
// and maps each match back to character positions through Utf8Text's index. Unmatched parts and
// group texts are cut from the original text, not from the bytes. A pattern that does not compile
// leaves the object invalid, and substitute() then answers its text unchanged.
constexpr int GroupCount = 10; // "\0" to "\9"

// The UTF-8 form of a text, and for every byte offset (and the end) the index of the character
// in the text that the byte belongs to. A lone surrogate is encoded as U+FFFD.
struct Utf8Text {
    QByteArray bytes;
    // Holds one entry more than bytes, so that a match ending at the end of the text can be looked
    // up too. For "aé" the entries are 0, 1, 1, 2.
    std::vector<qsizetype> index;

    explicit Utf8Text(QStringView text)
    {
        bytes.reserve(text.size() * 3);
        // Three bytes per unit is the upper bound: a surrogate pair takes four bytes for two
        // units.
        index.reserve(size_t(text.size()) * 3 + 1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype start = i;
            char32_t cp = text[i].unicode();
            if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                // The pair's second half is consumed here; all four bytes then point at its first
                // half.
                ++i;
            } else if (QChar::isSurrogate(cp)) {
                cp = 0xFFFD;
            }
            append(cp, start);
        }
        index.push_back(text.size());
    }

    void append(char32_t cp, qsizetype at)
    {
        const auto put = [&](unsigned byte) {
            bytes.append(char(byte));
            index.push_back(at);
        };
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }

    // The byte offset of the character after the one starting at offset.
    qsizetype nextCharacter(qsizetype offset) const
    {
        const unsigned char lead = static_cast<unsigned char>(bytes[offset]);
        const qsizetype length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return qMin(offset + length, bytes.size());
    }
};

} // namespace

struct QRRegexSubstitution::Compiled {
    regex_t regex;
};

QRRegexSubstitution::QRRegexSubstitution(const QString& pattern, bool caseInsensitive, bool extended)
{
    const int flags = (extended ? REG_EXTENDED : 0) | (caseInsensitive ? REG_ICASE : 0);
    auto compiled = std::make_unique<Compiled>();
    // On failure the Compiled object is dropped without regfree(), which is only for patterns that
    // compiled; the destructor therefore tests m_compiled.
    if (!QuorExtension::compileRegex(&compiled->regex, pattern.toUtf8(), flags, &m_error))
        return;
    m_compiled = std::move(compiled);
    m_valid = true;
}

QRRegexSubstitution::~QRRegexSubstitution()
{
    if (m_compiled)
        regfree(&m_compiled->regex);
}

namespace {

void appendReplacement(QString& out, QStringView text, const Utf8Text& utf8, const regmatch_t* groups,
                       QStringView replacement)
{
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        // A backslash at the very end has nothing to escape and is copied.
        if (c != u'\\' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const QChar next = replacement[++i];
        // Both characters are copied and passed together, so in the replacement \\1 the digit is
        // plain text and all three characters appear in the result.
        if (next.unicode() < u'0' || next.unicode() > u'9') {
            out += c;
            out += next;
            continue;
        }
        const regmatch_t& group = groups[next.unicode() - u'0'];
        // A group that took no part in the match has the offset -1 and adds nothing.
        if (group.rm_so < 0 || group.rm_eo < group.rm_so)
            continue;
        const qsizetype from = utf8.index[size_t(group.rm_so)];
        out += text.mid(from, utf8.index[size_t(group.rm_eo)] - from);
    }
}

} // namespace

QString QRRegexSubstitution::substitute(const QString& text, const QString& replacement, bool global,
                                        bool* changed) const
{
    if (changed)
        *changed = false;
    if (!m_valid)
        return text;
    const Utf8Text utf8(text);
    const qsizetype size = utf8.bytes.size();
    const QRUtf8CtypeScope ctype;
    QString out;
    qsizetype copiedTo = 0;      // characters of text already in out
    qsizetype position = 0;      // byte offset where the next search starts
    qsizetype previousEnd = -1;  // byte offset where the last replaced match ended
    regmatch_t groups[GroupCount];
    // Includes the end position, where a pattern such as "$" can still match emptily.
    while (position <= size) {
        // regexec() overwrites groups, so the range has to be set again before each search. With
        // REG_STARTEND the end comes from rm_eo and not from a terminating zero.
        groups[0].rm_so = regoff_t(position);
        groups[0].rm_eo = regoff_t(size);
        if (regexec(&m_compiled->regex, utf8.bytes.constData(), GroupCount, groups, REG_STARTEND) != 0)
            break;
        const qsizetype start = groups[0].rm_so;
        const qsizetype end = groups[0].rm_eo;
        // An empty match right behind the last replacement is passed over. For x* on "axb" with
        // "-", the empty match after "x" is skipped and the result is "-a-b-".
        if (start == end && start == previousEnd) {
            if (start >= size)
                break;
            position = utf8.nextCharacter(start);
            continue;
        }
        if (changed)
            *changed = true;
        const qsizetype matchStart = utf8.index[size_t(start)];
        out += QStringView(text).mid(copiedTo, matchStart - copiedTo);
        appendReplacement(out, text, utf8, groups, replacement);
        copiedTo = utf8.index[size_t(end)];
        previousEnd = end;
        if (!global)
            break;
        if (end > start)
            position = end;
        else if (start >= size)
            break;
        else
            position = utf8.nextCharacter(start);
    }
    // Both tests are needed: an empty match at the start also leaves copiedTo at 0, but it sets
    // previousEnd.
    if (copiedTo == 0 && previousEnd < 0)
        return text;
    out += QStringView(text).mid(copiedTo);
    return out;
}
