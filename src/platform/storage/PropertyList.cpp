/*
 * Converts between property lists, XML or binary, and QVariant trees, with libplist doing the
 * parsing and serialising. Reading goes from readFile to fromData, which checks size and nesting
 * on the raw bytes, lets libplist parse them and has Reader turn the nodes into QVariants. Writing
 * goes the other way: Writer builds a libplist tree for makeTree, toXml or toBinary serialises it,
 * and writeFile hands the finished bytes to AtomicFile. Failures are told through an optional
 * QString, and those found in the tree name their place from a chain of PathSeg objects. Nothing
 * is remembered between calls.
 */
#include "PropertyList.h"

#include "AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// libplist 2.2 notes, which shape the code below:
// - Its public date API is int32 seconds + microseconds since 2001: out-of-range dates come back as garbage,
//   and the sign of a fraction below zero is lost. Its integer API is uint64 without telling a negative
//   number from one above INT64_MAX. The exact values are therefore taken from (and, when writing, given
//   through) a one-object binary property list, whose layout is fixed and simple.
// - Its XML and binary parsers recurse once per nesting level with no limit: the nesting depth is checked
//   here before libplist sees the data.
// - Its XML writer writes CR raw (XML parsers fold it into LF) and years below 1000 without leading zeros;
//   both are mended in the output.

namespace {

// plist_t is a plain void pointer, hence unique_ptr<void>. plist_free releases the children too,
// so a PlistPtr may hold only the root of a tree, not a node that already belongs to a container.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

constexpr qint64 kMacEpochMSecs = 978307200000LL;  // 2001-01-01T00:00:00Z in ms since 1970
const QByteArray kBinaryMagic = QByteArrayLiteral("bplist00");

// ---- where in the tree -------------------------------------------------------------------------------------

struct PathSeg {
    // Null for a child of the root. Segments live on the stack of the recursive read and write
    // calls and point to their callers' segments and keys, so a chain is valid only while those
    // calls run.
    const PathSeg* parent = nullptr;
    const QString* key = nullptr;  // dictionary key, or
    qsizetype index = -1;          // array index
};

// Gives a path such as root["Windows"][2]. A null seg means the root itself and gives "root".
QString render(const PathSeg* seg)
{
    // The chain leads from the innermost element outwards, so it is collected first and then
    // printed in reverse.
    std::vector<const PathSeg*> segs;
    for (; seg; seg = seg->parent)
        segs.push_back(seg);
    QString out = QStringLiteral("root");
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
        if ((*it)->key) {
            QString k = *(*it)->key;
            // Backslashes go first: done after the quotes, this step would double the backslashes
            // just added before them.
            k.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
            out += QLatin1String("[\"") + k + QLatin1String("\"]");
        } else if ((*it)->index >= 0) {
            out += QLatin1Char('[') + QString::number((*it)->index) + QLatin1Char(']');
        }
    }
    return out;
}

// Callers may pass null when they do not want the text, so messages go through here instead of
// being assigned directly.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// ---- one-object binary property lists ----------------------------------------------------------------------

void appendBigEndian(QByteArray& out, quint64 value, int bytes)
{
    // Highest byte first: the value 258 in 2 bytes is appended as 01 02.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

quint64 readBigEndian(const char* p, int bytes)
{
    quint64 v = 0;
    // The uchar cast matters where char is signed: a byte such as 0x80 would otherwise be
    // sign-extended and overwrite the higher bits. With more than 8 bytes the first ones would be
    // shifted out.
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | uchar(p[i]);
    return v;
}

// A node parsed by libplist from a binary property list holding the single object given.
plist_t nodeFromObject(const QByteArray& object)
{
    // The layout is header (8 bytes), object, offset table (one byte), trailer (32 bytes). A
    // 9-byte date object puts the table at offset 17 and makes 50 bytes in all. The object must be
    // a scalar, as there is no second object it could refer to.
    QByteArray bin = kBinaryMagic + object;
    const quint64 offsetTable = quint64(bin.size());
    bin.append(char(8));                 // offset of object 0
    bin.append(QByteArray(6, '\0'));     // trailer: unused, sort version
    bin.append(char(1));                 // offset int size
    bin.append(char(1));                 // object ref size
    appendBigEndian(bin, 1, 8);          // number of objects
    appendBigEndian(bin, 0, 8);          // top object
    appendBigEndian(bin, offsetTable, 8);
    // Stays null when libplist refuses the bytes, so callers have to check the result. A node that
    // is returned belongs to the caller.
    plist_t node = nullptr;
    plist_from_bin(bin.constData(), uint32_t(bin.size()), &node);
    return node;
}

plist_t newDateNode(double secondsSince2001)
{
    // Marker 0x33 is type 3 (date) with 2^3 = 8 bytes of content, a big-endian double. The bits
    // are taken with memcpy because reading a double through an integer pointer is undefined
    // behaviour.
    QByteArray object(1, char(0x33));
    quint64 bits;
    std::memcpy(&bits, &secondsSince2001, 8);
    appendBigEndian(object, bits, 8);
    return nodeFromObject(object);
}

plist_t newUnsignedNode(quint64 value)
{
    // Up to INT64_MAX signed and unsigned readings agree, so the ordinary constructor will do.
    // Above it the number needs the 16-byte form with a zero upper half, or it would read back as
    // negative.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    QByteArray object(1, char(0x14));  // a 16-byte integer: libplist keeps it as unsigned
    appendBigEndian(object, 0, 8);
    appendBigEndian(object, value, 8);
    return nodeFromObject(object);
}

// The bytes of a scalar node as the only object of a binary property list (marker first).
QByteArray objectBytes(plist_t node)
{
    // The copy has no parent, so the scalar is serialised as a root of its own and the original
    // tree stays untouched.
    PlistPtr copy(plist_copy(node));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(copy.get(), &bin, &length);
    QByteArray out;
    // 8 bytes of header and 32 of trailer are the least a file has. If libplist wrote nothing
    // usable, the result stays empty and the caller sees it by the size.
    if (bin && length > 8 + 32) {
        // The object runs from just after the header to the offset table, whose offset ends the trailer.
        const quint64 table = readBigEndian(bin + length - 8, 8);
        // The table must start after the header and before the trailer. For a date the length is
        // 50 and the table is at 17, which leaves 17 - 8 = 9 bytes: the marker and the double.
        if (table > 8 && table <= quint64(length) - 32)
            out = QByteArray(bin + 8, qsizetype(table) - 8);
    }
    plist_to_bin_free(bin);
    return out;
}

// ---- nesting depth, checked before libplist parses ----------------------------------------------------------

// XML: counts open elements, skipping comments, CDATA, processing instructions and the DOCTYPE.
bool xmlDepthWithin(const QByteArray& data, int limit)
{
    // One pass over the bytes that stops at the first element deeper than limit. In
    // <plist><array><true/></array></plist> the depth reaches 2, as the self-closed element is not
    // counted. Input that ends too early gives true and is left for libplist to reject.
    const char* p = data.constData();
    const qsizetype n = data.size();
    int depth = 0;
    // The length is compared first so that memcmp does not read beyond the end of the data.
    auto startsAt = [&](qsizetype i, const char* text) {
        const qsizetype len = qsizetype(std::strlen(text));
        return i + len <= n && std::memcmp(p + i, text, size_t(len)) == 0;
    };
    // A missing terminator gives n, which ends the main loop.
    auto skipPast = [&](qsizetype from, const char* end) -> qsizetype {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(std::strlen(end));
    };
    for (qsizetype i = 0; i < n;) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA have to be tested before the general "<!" case below, which would end
        // them at the first ">" even if that is part of their text.
        if (startsAt(i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (startsAt(i, "<![CDATA[")) {
            // A "<" inside CDATA is text and must not be counted as a tag.
            i = skipPast(i + 9, "]]>");
        } else if (i + 1 < n && p[i + 1] == '?') {
            i = skipPast(i + 2, "?>");
        } else if (i + 1 < n && p[i + 1] == '!') {
            // A DOCTYPE may carry declarations in square brackets, each with its own ">". In
            // <!DOCTYPE plist [<!ENTITY a "b">]> only the last ">" ends it, because by then the
            // bracket count is back to 0.
            int brackets = 0;
            for (++i; i < n; ++i) {
                if (p[i] == '[')
                    ++brackets;
                else if (p[i] == ']')
                    --brackets;
                else if (p[i] == '>' && brackets <= 0)
                    break;
            }
            ++i;
        } else if (i + 1 < n && p[i + 1] == '/') {
            --depth;
            i = skipPast(i + 2, ">");
        } else {
            // A ">" within a quoted attribute value does not end the tag: <a b="1>2"> is one
            // element. The other kind of quote inside a value is plain text, so the opening
            // character is remembered.
            char quote = 0;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (quote) {
                    if (p[j] == quote)
                        quote = 0;
                } else if (p[j] == '"' || p[j] == '\'') {
                    quote = p[j];
                } else if (p[j] == '>') {
                    break;
                }
            }
            if (j >= n)
                return true;  // unterminated tag: libplist reports it
            // The test for "/" comes first, so a self-closing element does not raise depth; it has
            // no closing tag that would lower it again.
            if (p[j - 1] != '/' && ++depth > limit)
                return false;
            i = j + 1;
        }
    }
    return true;
}

// Binary: walks the object graph from the top object without recursion. false with *problem set when the
// containers nest deeper than limit or refer to themselves; anything else malformed is left to libplist.
bool binaryDepthWithin(const QByteArray& data, int limit, QString* problem)
{
    const qsizetype n = data.size();
    // Too short for a header and a trailer.
    if (n < 8 + 32)
        return true;
    // The trailer is the last 32 bytes: offset size at 6, reference size at 7, then three 8-byte
    // numbers, namely the object count at 8, the top object at 16 and the place of the offset
    // table at 24.
    const char* t = data.constData() + n - 32;
    const int offsetSize = uchar(t[6]);
    const int refSize = uchar(t[7]);
    const quint64 count = readBigEndian(t + 8, 8);
    const quint64 top = readBigEndian(t + 16, 8);
    const quint64 tableAt = readBigEndian(t + 24, 8);
    // These bounds make the reads in offsetOf valid for every index below count. Their order
    // matters: count is held to n before it is multiplied and before the vectors are sized by it,
    // and tableAt is held to n - 32 before it is subtracted. A 50-byte file with one object and
    // its table at 17 just fits: 1 * 1 <= 50 - 32 - 17.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0
        || count > quint64(n) || top >= count || tableAt > quint64(n) - 32
        || count * quint64(offsetSize) > quint64(n) - 32 - tableAt)
        return true;  // not a layout this walk understands: libplist decides
    // index must be below count. The offset returned comes from the file unchecked, so users
    // compare it with n before reading there.
    auto offsetOf = [&](quint64 index) {
        return readBigEndian(data.constData() + tableAt + index * quint64(offsetSize), offsetSize);
    };
    // A dictionary key must be a string without NUL: libplist 2.2 aborts (assert) on a key holding NUL.
    // 0 unchecked, 1 good, 2 bad.
    std::vector<quint8> keyState(count, 0);
    // The verdict is cached by object index, so a key string shared by many dictionaries is
    // scanned once.
    auto keyIsGood = [&](quint64 index) {
        if (keyState[index] == 0) {
            // Assumed bad until proven good: each check that fails below simply falls through and
            // leaves this value.
            keyState[index] = 2;
            const quint64 at = offsetOf(index);
            if (at < quint64(n) - 32) {
                const uchar marker = uchar(data[qsizetype(at)]);
                const int type = marker >> 4;
                quint64 length = marker & 0x0F;
                quint64 pos = at + 1;
                bool sized = true;
                // A low nibble of 0x0F means that the length follows as an integer object, whose
                // marker 0x1k announces 2^k bytes. The bytes 5F 10 14 start an ASCII string of 20
                // characters: one length byte, 0x14, and the text begins two bytes after the 0x10
                // marker's position.
                if (length == 0x0F) {
                    sized = false;
                    if (pos < quint64(n)) {
                        const uchar intMarker = uchar(data[qsizetype(pos)]);
                        if ((intMarker >> 4) == 0x1 && (intMarker & 0x0F) <= 3) {
                            const int bytes = 1 << (intMarker & 0x0F);
                            if (pos + 1 + quint64(bytes) <= quint64(n)) {
                                length = readBigEndian(data.constData() + pos + 1, bytes);
                                pos += 1 + quint64(bytes);
                                sized = true;
                            }
                        }
                    }
                }
                // Type 5 is ASCII and type 6 UTF-16, whose length counts 2-byte units. Comparing
                // length with n before multiplying keeps the product from overflowing.
                const quint64 unit = type == 0x6 ? 2 : 1;
                if ((type == 0x5 || type == 0x6) && sized && length <= quint64(n)
                    && pos + length * unit <= quint64(n)) {
                    bool nul = false;
                    // In UTF-16 only a whole zero unit is NUL; a single zero byte is normal there,
                    // as in 00 41 for "A".
                    for (quint64 i = 0; i < length && !nul; ++i)
                        nul = unit == 1 ? data[qsizetype(pos + i)] == 0
                                        : readBigEndian(data.constData() + pos + 2 * i, 2) == 0;
                    if (!nul)
                        keyState[index] = 1;
                }
            }
        }
        return keyState[index] == 1;
    };
    // Set by children and looked at on each turn of the walk, because children itself has no way
    // to report a failure.
    bool badKey = false;
    // Children of a container object: their indexes, or empty for scalars and anything malformed.
    auto children = [&](quint64 index, std::vector<quint64>& out) {
        out.clear();
        const quint64 at = offsetOf(index);
        if (at >= quint64(n) - 32)
            return;
        const uchar marker = uchar(data[qsizetype(at)]);
        const int type = marker >> 4;
        // Arrays (0xA), sets (0xC) and dictionaries (0xD) are the types that refer to other
        // objects.
        if (type != 0xA && type != 0xC && type != 0xD)
            return;
        quint64 items = marker & 0x0F;
        quint64 pos = at + 1;
        // The same extended count as for strings: 0x0F says that an integer object with the real
        // number of items follows.
        if (items == 0x0F) {
            if (pos >= quint64(n))
                return;
            const uchar intMarker = uchar(data[qsizetype(pos)]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
                return;
            const int bytes = 1 << (intMarker & 0x0F);
            if (pos + 1 + quint64(bytes) > quint64(n))
                return;
            items = readBigEndian(data.constData() + pos + 1, bytes);
            pos += 1 + quint64(bytes);
        }
        // A dictionary stores all its key references first and then all its values. With 3 entries
        // there are 6 references, of which 0 to 2 are keys; that is what r < items tests below.
        const quint64 refs = type == 0xD ? items * 2 : items;
        if (items > quint64(n) || pos + refs * quint64(refSize) > quint64(n))
            return;
        out.reserve(refs);
        for (quint64 r = 0; r < refs; ++r) {
            const quint64 child = readBigEndian(data.constData() + pos + r * quint64(refSize), refSize);
            // An index beyond the table must be dropped before keyIsGood or the walk uses it to
            // address their vectors.
            if (child >= count)
                continue;
            if (type == 0xD && r < items && !keyIsGood(child))
                badKey = true;
            out.push_back(child);
        }
    };
    // Iterative depth-first walk: state 0 unseen, 1 on the current path, 2 done (height known).
    std::vector<quint8> state(count, 0);
    // Levels below an object: 0 for a scalar or an empty container, 1 for an array of scalars. It
    // lets an object with several parents count at every place without being walked again.
    std::vector<int> height(count, 0);
    // One object on the current path; next is the position in kids of the child to visit next.
    struct Frame {
        quint64 index;
        std::vector<quint64> kids;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({top, {}, 0});
    children(top, stack.back().kids);
    state[top] = 1;
    while (!stack.empty()) {
        if (badKey) {
            setError(problem, QStringLiteral("a dictionary key that is not a string or holds NUL"));
            return false;
        }
        // f refers into the stack vector, which push_back below may reallocate, so it must not be
        // used after that call.
        Frame& f = stack.back();
        if (f.next < f.kids.size()) {
            const quint64 child = f.kids[f.next++];
            // The child is one of its own ancestors. Following it, here or in a recursive parser,
            // would not end.
            if (state[child] == 1) {
                setError(problem, QStringLiteral("an object contains itself"));
                return false;
            }
            // Without this, shared objects would be walked once per path: 30 arrays that each hold
            // the next one twice make about 2^30 paths through 30 objects. The child's height
            // still counts when this frame is finished.
            if (state[child] == 2)
                continue;
            // The stack size is the level of the current object, with the top object at 1. This
            // also bounds the memory the walk takes.
            if (int(stack.size()) >= limit + 1) {
                setError(problem, QStringLiteral("nested deeper than %1 levels").arg(limit));
                return false;
            }
            state[child] = 1;
            Frame next{child, {}, 0};
            children(child, next.kids);
            stack.push_back(std::move(next));
            continue;
        }
        int h = 0;
        // All children are done by now, so their heights are final.
        for (quint64 k : f.kids)
            h = std::max(h, height[k] + 1);
        height[f.index] = h;
        state[f.index] = 2;
        stack.pop_back();
        // After the pop the stack size is the parent's level. This catches depth reached through a
        // child that was done earlier and skipped here: with limit 4, an object of height 4 whose
        // parent is on level 2 gives 2 + 4 and is refused.
        if (!stack.empty() && int(stack.size()) + h > limit) {
            setError(problem, QStringLiteral("nested deeper than %1 levels").arg(limit));
            return false;
        }
    }
    return true;
}

// ---- libplist → QVariant ------------------------------------------------------------------------------------

struct Reader {
    // True when the source was XML, where a UID appears as a dictionary.
    bool xml = false;
    QString* error = nullptr;

    // Always returns false, so that a caller can report and leave in one statement.
    bool fail(const PathSeg* at, const QString& what)
    {
        setError(error, QStringLiteral("Damaged property list: %1 at %2").arg(what, render(at)));
        return false;
    }

    // Recurses through the tree, starting with depth 1 and a null at for the root. *out is set
    // only on success and holds copies, so it outlives the libplist tree. node stays the property
    // of that tree.
    bool read(plist_t node, const PathSeg* at, int depth, QVariant* out)
    {
        if (depth > PropertyList::MaxDepth)
            return fail(at, QStringLiteral("nesting deeper than %1 levels").arg(PropertyList::MaxDepth));
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            *out = QVariant(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Values in this range mean the same signed or unsigned, so the costlier look at the
            // binary form is kept for the rest.
            if (v <= uint64_t(std::numeric_limits<qint64>::max())) {
                *out = QVariant(qlonglong(v));
                return true;
            }
            // Negative, or unsigned above INT64_MAX: the binary form tells (8 bytes signed, 16 unsigned).
            const QByteArray obj = objectBytes(node);
            // With all 64 bits set, the 16-byte form means 18446744073709551615 and the 8-byte
            // form means -1. If the object could not be obtained, the signed reading is used.
            if (obj.size() == 1 + 16 && uchar(obj[0]) == 0x14 && readBigEndian(obj.constData() + 1, 8) == 0)
                *out = QVariant(qulonglong(v));
            else
                *out = QVariant(qlonglong(v));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            *out = QVariant(d);
            return true;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            // The explicit empty literal gives a QString that is empty but not null; the data case
            // below does the same for QByteArray.
            const char* s = plist_get_string_ptr(node, &length);
            *out = QVariant(s ? QString::fromUtf8(s, qsizetype(length)) : QString(QLatin1String("")));
            return true;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* d = plist_get_data_ptr(node, &length);
            *out = QVariant(d && length ? QByteArray(d, qsizetype(length)) : QByteArray(""));
            return true;
        }
        case PLIST_DATE: {
            const QByteArray obj = objectBytes(node);
            // One marker byte and an 8-byte double; anything else is not a date.
            if (obj.size() != 9 || uchar(obj[0]) != 0x33)
                return fail(at, QStringLiteral("unreadable date"));
            const quint64 bits = readBigEndian(obj.constData() + 1, 8);
            double seconds;
            std::memcpy(&seconds, &bits, 8);
            // Years 1 to 9999: beyond them QDateTime and the XML form have no use for the value.
            if (!std::isfinite(seconds) || seconds < -63113904000.0 || seconds > 252423993599.0)
                return fail(at, QStringLiteral("date out of range"));
            // The range check above comes first, so NaN and huge values do not reach llround.
            // Rounding keeps a fraction with no exact double from losing a millisecond. 1.5
            // seconds become 1500 + 978307200000.
            const qint64 ms = qint64(std::llround(seconds * 1000.0)) + kMacEpochMSecs;
            *out = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            return true;
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            *out = QVariant::fromValue(PlistUid{v});
            return true;
        }
        case PLIST_ARRAY: {
            const uint32_t size = plist_array_get_size(node);
            QVariantList list;
            list.reserve(size);
            plist_array_iter iter = nullptr;
            // libplist allocates the iterator and the caller frees it, so each way out of the loop
            // has to do so.
            plist_array_new_iter(node, &iter);
            for (uint32_t i = 0; i < size; ++i) {
                plist_t item = nullptr;
                plist_array_next_item(node, iter, &item);
                // Lives for this turn of the loop only, which is long enough because error texts
                // are rendered during the nested call.
                PathSeg seg{at, nullptr, qsizetype(i)};
                if (!item) {
                    std::free(iter);
                    return fail(&seg, QStringLiteral("missing array item"));
                }
                QVariant v;
                if (!read(item, &seg, depth + 1, &v)) {
                    std::free(iter);
                    return false;
                }
                list.append(std::move(v));
            }
            std::free(iter);
            *out = QVariant(std::move(list));
            return true;
        }
        case PLIST_DICT: {
            // XML has no UID element, so {CF$UID: 5} stands for PlistUid{5}. The dictionary must
            // have this one entry, with an integer value; otherwise it is read as an ordinary
            // dictionary. Binary lists have a UID type of their own and skip this.
            if (xml && plist_dict_get_size(node) == 1) {
                plist_t uid = plist_dict_get_item(node, "CF$UID");
                if (uid && plist_get_node_type(uid) == PLIST_UINT) {
                    uint64_t v = 0;
                    plist_get_uint_val(uid, &v);
                    *out = QVariant::fromValue(PlistUid{v});
                    return true;
                }
            }
            // QVariantMap sorts by key, so the order of the entries in the file is not kept.
            QVariantMap map;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                // The key is handed out as an allocated copy that must be freed here. A null item
                // marks the end of the dictionary.
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                const QString k = QString::fromUtf8(key ? key : "");
                std::free(key);
                PathSeg seg{at, &k, -1};
                QVariant v;
                if (!read(item, &seg, depth + 1, &v)) {
                    // Leaves by break rather than return so that the iterator is freed below.
                    ok = false;
                    break;
                }
                map.insert(k, std::move(v));
            }
            std::free(iter);
            if (ok)
                *out = QVariant(std::move(map));
            return ok;
        }
        // Neither kind is a value of its own, so both end in the error after the switch.
        case PLIST_KEY:
        case PLIST_NONE:
            break;
        }
        return fail(at, QStringLiteral("unknown node type"));
    }
};

// ---- QVariant → libplist ------------------------------------------------------------------------------------

struct Writer {
    // True when the tree is meant for XML output; it changes how dates are rounded.
    bool xml = false;
    QString* error = nullptr;

    // Always returns null, which callers pass up unchanged, so the message keeps the innermost
    // place where the trouble was found.
    plist_t fail(const PathSeg* at, const QString& what)
    {
        setError(error, QStringLiteral("Cannot make a property list: %1 at %2").arg(what, render(at)));
        return nullptr;
    }

    static QString typeName(const QVariant& v)
    {
        if (!v.isValid())
            return QStringLiteral("an invalid QVariant");
        const char* name = v.metaType().name();
        return QStringLiteral("a value of type %1").arg(QString::fromLatin1(name ? name : "?"));
    }

    // A QString's UTF-8 form, or an error text for what a property-list string cannot hold.
    static std::optional<QByteArray> utf8(const QString& s, QString* why)
    {
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = s[i];
            // libplist takes strings as NUL-terminated C strings, so the text after a NUL would be
            // lost without notice.
            if (c.unicode() == 0) {
                *why = QStringLiteral("a string holding NUL (U+0000) at index %1").arg(i);
                return std::nullopt;
            }
            // A valid pair is stepped over as a whole, so any surrogate that reaches the next test
            // stands alone. D83D DE00 passes, DE00 by itself does not. toUtf8 would replace a lone
            // one and so change the string.
            if (c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                *why = QStringLiteral("a string holding an unpaired surrogate at index %1").arg(i);
                return std::nullopt;
            }
        }
        return s.toUtf8();
    }

    plist_t string(const QString& s, const PathSeg* at)
    {
        QString why;
        const std::optional<QByteArray> u = utf8(s, &why);
        if (!u)
            return fail(at, why);
        return plist_new_string(u->constData());
    }

    plist_t date(const QDateTime& dt, const PathSeg* at)
    {
        if (!dt.isValid())
            return fail(at, QStringLiteral("an invalid QDateTime"));
        // From here on milliseconds since 2001, negative for earlier dates.
        qint64 ms = dt.toMSecsSinceEpoch() - kMacEpochMSecs;
        if (ms < -63113904000000LL || ms > 252423993599999LL)
            return fail(at, QStringLiteral("a date outside the years 1 to 9999"));
        if (xml) {
            // XML keeps whole seconds; libplist's writer would round a negative fraction toward 2001.
            ms = (ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)) * 1000;
        }
        plist_t node = newDateNode(double(ms) / 1000.0);
        if (!node)
            return fail(at, QStringLiteral("a date libplist did not take"));
        return node;
    }

    // Returns a new node that the caller owns, or null with the error set. The root has depth 1
    // and a null at.
    plist_t write(const QVariant& v, const PathSeg* at, int depth)
    {
        if (depth > PropertyList::MaxDepth)
            return fail(at, QStringLiteral("nesting deeper than %1 levels").arg(PropertyList::MaxDepth));
        if (!v.isValid())
            return fail(at, typeName(v) + QStringLiteral(", which has no property-list form"));
        const int type = v.metaType().id();
        switch (type) {
        case QMetaType::Bool:
            return plist_new_bool(v.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
            // The cast keeps the bit pattern, so -1 goes in as 2^64 - 1. Reader turns it back into
            // -1 because it is stored in 8 bytes.
            return plist_new_uint(uint64_t(v.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: {
            // Unsigned types are kept apart from the signed ones since only they can hold values
            // above INT64_MAX, which need the 16-byte form.
            plist_t node = newUnsignedNode(v.toULongLong());
            return node ? node : fail(at, QStringLiteral("an integer libplist did not take"));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return plist_new_real(v.toDouble());
        case QMetaType::QString:
            return string(v.toString(), at);
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return plist_new_data(b.constData(), uint64_t(b.size()));
        }
        case QMetaType::QDateTime:
            return date(v.toDateTime(), at);
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            // Held by a PlistPtr until release, so that a half-built array is freed with its items
            // when a later item fails.
            PlistPtr array(plist_new_array());
            for (qsizetype i = 0; i < list.size(); ++i) {
                PathSeg seg{at, nullptr, i};
                plist_t item = string(list[i], &seg);
                if (!item)
                    return nullptr;
                plist_array_append_item(array.get(), item);
            }
            return array.release();
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            PlistPtr array(plist_new_array());
            for (qsizetype i = 0; i < list.size(); ++i) {
                PathSeg seg{at, nullptr, i};
                plist_t item = write(list[i], &seg, depth + 1);
                if (!item)
                    return nullptr;
                // The array takes over the item, which must not be freed separately from now on.
                plist_array_append_item(array.get(), item);
            }
            return array.release();
        }
        case QMetaType::QVariantMap:
            return dict(v.toMap(), at, depth);
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            QVariantMap sorted;  // written in key order, like a map, so output does not depend on hashing
            for (auto it = hash.begin(); it != hash.end(); ++it)
                sorted.insert(it.key(), it.value());
            return dict(sorted, at, depth);
        }
        default:
            break;
        }
        // The id of a custom type is given at run time, so it cannot be a case label in the switch
        // above.
        if (type == qMetaTypeId<PlistUid>())
            return plist_new_uid(v.value<PlistUid>().value);
        return fail(at, typeName(v) + QStringLiteral(", which has no property-list form"));
    }

    plist_t dict(const QVariantMap& map, const PathSeg* at, int depth)
    {
        PlistPtr dict(plist_new_dict());
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString& key = it.key();
            // Points to the key inside map, which outlives the nested write call.
            PathSeg seg{at, &key, -1};
            QString why;
            // Keys are held to the same rules as string values, since libplist takes them as C
            // strings as well.
            const std::optional<QByteArray> k = utf8(key, &why);
            if (!k)
                return fail(&seg, QStringLiteral("a key that is ") + why);
            plist_t item = write(it.value(), &seg, depth + 1);
            if (!item)
                return nullptr;
            // The dictionary takes over the item, while the key is copied, so k may go out of
            // scope.
            plist_dict_set_item(dict.get(), k->constData(), item);
        }
        return dict.release();
    }
};

// Null when the value has no property-list form; Writer has set the error by then.
PlistPtr makeTree(const QVariant& value, bool xml, QString* error)
{
    Writer w{xml, error};
    return PlistPtr(w.write(value, nullptr, 1));
}

// libplist's XML output, mended: CR as a character reference, four-digit years.
QByteArray mendXml(const char* xml, qsizetype length)
{
    const QByteArrayView in(xml, length);
    QByteArray out;
    out.reserve(length + 64);
    // Everything before from is already in out. Each turn copies up to the next spot and moves
    // from beyond it, so the loop ends.
    qsizetype from = 0;
    for (;;) {
        // The next spot to mend: a CR, or the first digit of a date.
        const qsizetype cr = in.indexOf('\r', from);
        qsizetype date = in.indexOf(QByteArrayView("<date>"), from);
        // Takes the nearer of the two finds, where -1 means that there is none of that kind.
        const qsizetype next = cr < 0 ? date : date < 0 ? cr : std::min(cr, date);
        if (next < 0) {
            out.append(in.sliced(from));
            return out;
        }
        if (next == cr) {
            // A parser turns a raw CR into LF but leaves a character reference alone, so "a\rb"
            // has to be written as a&#13;b.
            out.append(in.sliced(from, cr - from)).append("&#13;");
            from = cr + 1;
            continue;
        }
        // Steps over the 6 characters of <date>. Text cannot be mistaken for the tag, because "<"
        // is escaped in string content.
        date += 6;
        out.append(in.sliced(from, date - from));
        qsizetype digits = 0;
        while (date + digits < length && xml[date + digits] >= '0' && xml[date + digits] <= '9')
            ++digits;
        // The "-" after the digits shows that they are the year: 1-01-01 gets three zeros and
        // becomes 0001-01-01. The digits themselves are copied on the next turn, since from is set
        // to the first of them.
        if (digits > 0 && digits < 4 && date + digits < length && xml[date + digits] == '-')
            out.append(QByteArray(4 - digits, '0'));
        from = date;
    }
}

bool writeFile(const QString& path, const QVariant& value, bool xml, QString* error,
               QFileDevice::Permissions permissions)
{
    // The bytes are complete before the file is touched, so a value that cannot be converted
    // leaves the file at path as it was. In that case the error has already been set by the
    // conversion.
    const std::optional<QByteArray> bytes =
        xml ? PropertyList::toXml(value, error) : PropertyList::toBinary(value, error);
    if (!bytes)
        return false;
    QString reason;
    if (!AtomicFile::writeWhole(path, *bytes, &reason, permissions)) {
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, reason));
        return false;
    }
    return true;
}

}  // namespace

namespace PropertyList {

// Returns the value, or nullopt with the error set. The checks on the raw bytes must stay ahead of
// the libplist calls, which have no depth limit of their own.
std::optional<QVariant> fromData(const QByteArray& data, QString* error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("The property list is empty"));
        return std::nullopt;
    }
    // libplist takes a 32-bit length; with this bound the casts below cannot cut the size.
    if (data.size() > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("The property list is too large (%1 bytes)").arg(data.size()));
        return std::nullopt;
    }
    const bool binary = data.startsWith(kBinaryMagic);
    // Without this test another binary version would be taken for XML. The message shows the first
    // 8 bytes in hex, as they need not be printable: bplist01 appears as 62706c6973743031.
    if (!binary && data.startsWith("bplist")) {
        setError(error, QStringLiteral("Unsupported binary property list version \"%1\"")
                            .arg(QString::fromLatin1(data.left(8).toHex())));
        return std::nullopt;
    }
    QString problem;
    // The XML limit is one higher because the enclosing plist element counts as a level there,
    // while the depth in Reader starts at the value inside it.
    if (binary ? !binaryDepthWithin(data, MaxDepth, &problem) : !xmlDepthWithin(data, MaxDepth + 1)) {
        // The XML check gives no reason of its own, since depth is the one thing it can object to.
        if (problem.isEmpty())
            problem = QStringLiteral("nested deeper than %1 levels").arg(MaxDepth);
        setError(error, QStringLiteral("Damaged %1 property list: %2").arg(binary ? "binary" : "XML", problem));
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else {
        const qsizetype bom = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;  // libplist refuses a UTF-8 BOM
        plist_from_xml(data.constData() + bom, uint32_t(data.size() - bom), &root);
    }
    if (!root) {
        setError(error, binary ? QStringLiteral("Damaged or truncated binary property list")
                               : QStringLiteral("Damaged or truncated XML property list (or not a property list)"));
        return std::nullopt;
    }
    // Frees the whole tree on every return below; the QVariant holds copies and does not depend on
    // it.
    PlistPtr owner(root);
    Reader reader{!binary, error};
    QVariant out;
    if (!reader.read(root, nullptr, 1, &out))
        return std::nullopt;
    return out;
}

std::optional<QVariant> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // Checked before reading so that a huge file is not loaded into memory just to be refused.
    if (file.size() > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("%1 is too large for a property list").arg(path));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // readAll returns whatever it got before a failure, so a read error shows only here and not in
    // the data.
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // Taken separately so that the path can be put in front of the message from fromData.
    QString why;
    std::optional<QVariant> value = fromData(data, &why);
    if (!value)
        setError(error, QStringLiteral("%1: %2").arg(path, why));
    return value;
}

std::optional<QByteArray> toXml(const QVariant& value, QString* error)
{
    PlistPtr tree = makeTree(value, true, error);
    if (!tree)
        return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree.get(), &xml, &length);
    if (!xml) {
        setError(error, QStringLiteral("libplist could not write the XML property list"));
        return std::nullopt;
    }
    // mendXml makes a copy, so the buffer can be returned to libplist right after. The mended text
    // may be longer than length.
    QByteArray out = mendXml(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return out;
}

// Unlike the XML form, this one keeps fractions of a second in dates, because Writer is told not
// to round them.
std::optional<QByteArray> toBinary(const QVariant& value, QString* error)
{
    PlistPtr tree = makeTree(value, false, error);
    if (!tree)
        return std::nullopt;
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree.get(), &bin, &length);
    if (!bin) {
        setError(error, QStringLiteral("libplist could not write the binary property list"));
        return std::nullopt;
    }
    // Copies the bytes, given with their length since binary data holds zeros, before libplist
    // frees its buffer.
    QByteArray out(bin, qsizetype(length));
    plist_to_bin_free(bin);
    return out;
}

bool writeXmlFile(const QString& path, const QVariant& value, QString* error, QFileDevice::Permissions permissions)
{
    return writeFile(path, value, true, error, permissions);
}

bool writeBinaryFile(const QString& path, const QVariant& value, QString* error,
                     QFileDevice::Permissions permissions)
{
    return writeFile(path, value, false, error, permissions);
}

}  // namespace PropertyList
