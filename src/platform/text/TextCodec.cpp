#include "TextCodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class Kind : quint8 { Utf8, Latin1, Ascii, Icu };

struct EncodingInfo {
    quint32 number;
    const char* icuName;
    const char* displayName;
    Kind kind;
};

// Display order: Unicode (UTF-8) first, as most networks use it, then grouped by region so that a
// user finds the encodings of one script together, the UTF-16/32 forms last (they are of no use
// on IRC, but profiles may name them).
constexpr EncodingInfo kEncodings[] = {
    {TextCodec::UTF8, "UTF-8", "Unicode (UTF-8)", Kind::Utf8},

    {TextCodec::ISOLatin1, "ISO-8859-1", "Western (ISO Latin 1)", Kind::Latin1},
    {TextCodec::WindowsCP1252, "windows-1252", "Western (Windows Latin 1)", Kind::Icu},
    {TextCodec::MacOSRoman, "macintosh", "Western (Mac OS Roman)", Kind::Icu},
    {TextCodec::ISOLatin9, "ISO-8859-15", "Western (ISO Latin 9)", Kind::Icu},
    {TextCodec::ISOLatin3, "ISO-8859-3", "Western (ISO Latin 3)", Kind::Icu},
    {TextCodec::DOSLatin1, "IBM850", "Western (DOS Latin 1)", Kind::Icu},
    {TextCodec::DOSLatinUS, "IBM437", "Latin-US (DOS)", Kind::Icu},
    {TextCodec::ASCII, "US-ASCII", "Western (ASCII)", Kind::Ascii},
    {TextCodec::ISOLatin6, "ISO-8859-10", "Nordic (ISO Latin 6)", Kind::Icu},
    {TextCodec::ISOLatin8, "ISO-8859-14", "Celtic (ISO Latin 8)", Kind::Icu},

    {TextCodec::ISOLatin2, "ISO-8859-2", "Central European (ISO Latin 2)", Kind::Icu},
    {TextCodec::WindowsCP1250, "windows-1250", "Central European (Windows Latin 2)", Kind::Icu},
    {TextCodec::MacCentralEurRoman, "x-mac-centraleurroman", "Central European (Mac OS)", Kind::Icu},
    {TextCodec::ISOLatin4, "ISO-8859-4", "Central European (ISO Latin 4)", Kind::Icu},
    {TextCodec::DOSLatin2, "IBM852", "Central European (DOS Latin 2)", Kind::Icu},

    {TextCodec::WindowsCP1251, "windows-1251", "Cyrillic (Windows)", Kind::Icu},
    {TextCodec::KOI8R, "KOI8-R", "Cyrillic (KOI8-R)", Kind::Icu},
    {TextCodec::ISOLatinCyrillic, "ISO-8859-5", "Cyrillic (ISO 8859-5)", Kind::Icu},
    {TextCodec::MacCyrillic, "x-mac-cyrillic", "Cyrillic (Mac OS)", Kind::Icu},
    {TextCodec::DOSRussian, "IBM866", "Cyrillic (DOS)", Kind::Icu},
    {TextCodec::KOI8U, "KOI8-U", "Ukrainian (KOI8-U)", Kind::Icu},

    {TextCodec::WindowsCP1253, "windows-1253", "Greek (Windows)", Kind::Icu},
    {TextCodec::ISOLatinGreek, "ISO-8859-7", "Greek (ISO 8859-7)", Kind::Icu},
    {TextCodec::MacGreek, "x-mac-greek", "Greek (Mac OS)", Kind::Icu},

    {TextCodec::WindowsCP1254, "windows-1254", "Turkish (Windows Latin 5)", Kind::Icu},
    {TextCodec::ISOLatin5, "ISO-8859-9", "Turkish (ISO Latin 5)", Kind::Icu},
    {TextCodec::MacTurkish, "x-mac-turkish", "Turkish (Mac OS)", Kind::Icu},

    {TextCodec::WindowsBalticRim, "windows-1257", "Baltic (Windows)", Kind::Icu},
    {TextCodec::ISOLatin7, "ISO-8859-13", "Baltic (ISO Latin 7)", Kind::Icu},

    {TextCodec::WindowsHebrew, "windows-1255", "Hebrew (Windows)", Kind::Icu},
    {TextCodec::ISOLatinHebrew, "ISO-8859-8", "Hebrew (ISO 8859-8)", Kind::Icu},
    {TextCodec::WindowsArabic, "windows-1256", "Arabic (Windows)", Kind::Icu},
    {TextCodec::ISOLatinArabic, "ISO-8859-6", "Arabic (ISO 8859-6)", Kind::Icu},
    {TextCodec::DOSThai, "windows-874", "Thai (Windows, DOS)", Kind::Icu},
    {TextCodec::ISOLatinThai, "ISO-8859-11", "Thai (ISO 8859-11)", Kind::Icu},
    {TextCodec::WindowsVietnamese, "windows-1258", "Vietnamese (Windows)", Kind::Icu},

    {TextCodec::ShiftJIS, "Shift_JIS", "Japanese (Shift JIS)", Kind::Icu},
    {TextCodec::JapaneseEUC, "EUC-JP", "Japanese (EUC)", Kind::Icu},
    {TextCodec::ISO2022JP, "ISO-2022-JP", "Japanese (ISO 2022-JP)", Kind::Icu},

    {TextCodec::GB18030, "GB18030", "Simplified Chinese (GB 18030)", Kind::Icu},
    {TextCodec::GBK, "GBK", "Simplified Chinese (GBK)", Kind::Icu},
    {TextCodec::EUCCN, "GB2312", "Simplified Chinese (GB 2312)", Kind::Icu},
    {TextCodec::HZGB2312, "HZ-GB-2312", "Simplified Chinese (HZ GB 2312)", Kind::Icu},
    {TextCodec::Big5, "Big5", "Traditional Chinese (Big 5)", Kind::Icu},
    {TextCodec::Big5HKSCS, "Big5-HKSCS", "Traditional Chinese (Big 5 HKSCS)", Kind::Icu},
    {TextCodec::DOSChineseTrad, "windows-950", "Traditional Chinese (Windows, DOS)", Kind::Icu},
    {TextCodec::EUCTW, "EUC-TW", "Traditional Chinese (EUC)", Kind::Icu},

    {TextCodec::EUCKR, "EUC-KR", "Korean (EUC)", Kind::Icu},
    {TextCodec::DOSKorean, "windows-949", "Korean (Windows, DOS)", Kind::Icu},
    {TextCodec::ISO2022KR, "ISO-2022-KR", "Korean (ISO 2022-KR)", Kind::Icu},

    {TextCodec::Unicode, "UTF-16", "Unicode (UTF-16)", Kind::Icu},
    {TextCodec::UTF16BigEndian, "UTF-16BE", "Unicode (UTF-16BE)", Kind::Icu},
    {TextCodec::UTF16LittleEndian, "UTF-16LE", "Unicode (UTF-16LE)", Kind::Icu},
    {TextCodec::UTF32, "UTF-32", "Unicode (UTF-32)", Kind::Icu},
    {TextCodec::UTF32BigEndian, "UTF-32BE", "Unicode (UTF-32BE)", Kind::Icu},
    {TextCodec::UTF32LittleEndian, "UTF-32LE", "Unicode (UTF-32LE)", Kind::Icu},
};

// 0x80000000 | CF value, for CF encodings that have an NS constant: the NS constant is the canonical number.
struct Alias {
    quint32 from;
    quint32 to;
};
constexpr Alias kAliases[] = {
    {0x80000000, TextCodec::MacOSRoman},    {0x80000100, TextCodec::Unicode},
    {0x80000201, TextCodec::ISOLatin1},     {0x80000202, TextCodec::ISOLatin2},
    {0x80000420, TextCodec::ShiftJIS},      {0x80000500, TextCodec::WindowsCP1252},
    {0x80000501, TextCodec::WindowsCP1250}, {0x80000502, TextCodec::WindowsCP1251},
    {0x80000503, TextCodec::WindowsCP1253}, {0x80000504, TextCodec::WindowsCP1254},
    {0x80000600, TextCodec::ASCII},         {0x80000820, TextCodec::ISO2022JP},
    {0x80000920, TextCodec::JapaneseEUC},   {0x88000100, TextCodec::UTF8},
};

quint32 canonical(quint32 encoding)
{
    if (encoding & 0x80000000u) {
        for (const Alias& a : kAliases)
            if (a.from == encoding)
                return a.to;
    }
    return encoding;
}

// Sorted index over kEncodings for a binary search by number.
const EncodingInfo* findInfo(quint32 encoding)
{
    static const auto index = [] {
        std::vector<const EncodingInfo*> v;
        for (const EncodingInfo& e : kEncodings)
            v.push_back(&e);
        std::sort(v.begin(), v.end(), [](auto a, auto b) { return a->number < b->number; });
        return v;
    }();
    // The two numbers of nearly every line first.
    if (encoding == TextCodec::UTF8)
        return &kEncodings[0];
    if (encoding == TextCodec::ISOLatin1)
        return &kEncodings[1];
    encoding = canonical(encoding);
    auto it = std::lower_bound(index.begin(), index.end(), encoding,
                               [](const EncodingInfo* e, quint32 n) { return e->number < n; });
    if (it == index.end() || (*it)->number != encoding)
        return nullptr;
    return *it;
}

// ---- ICU converters, cached per thread --------------------------------------------------------------------

void toUnicodeSubstitute(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                         UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    static const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

constexpr char16_t kNoMapping = 0xFFFF;  // no single-byte encoding maps a byte to U+FFFF

struct Converter {
    quint32 number = 0;
    UConverter* cnv = nullptr;
    // Single-byte, stateless encodings: byte → UTF-16 unit, kNoMapping where the byte is invalid.
    std::unique_ptr<std::array<char16_t, 256>> table;
};

class ConverterCache {
public:
    ~ConverterCache()
    {
        for (Converter& c : m_converters)
            ucnv_close(c.cnv);
    }

    // nullptr when ICU has no converter of that name (never expected with the system ICU data).
    Converter* get(const EncodingInfo& info)
    {
        for (std::size_t i = 0; i < m_converters.size(); ++i) {
            if (m_converters[i].number == info.number) {
                if (i != 0)
                    std::swap(m_converters[i], m_converters[0]);  // most recent first
                return &m_converters[0];
            }
        }
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(info.icuName, &err);
        if (U_FAILURE(err) || !cnv)
            return nullptr;
        err = U_ZERO_ERROR;
        static const UChar question = u'?';
        ucnv_setSubstString(cnv, &question, 1, &err);
        Converter c;
        c.number = info.number;
        c.cnv = cnv;
        c.table = makeTable(cnv);
        m_converters.insert(m_converters.begin(), std::move(c));
        return &m_converters[0];
    }

private:
    static std::unique_ptr<std::array<char16_t, 256>> makeTable(UConverter* cnv)
    {
        if (ucnv_getMaxCharSize(cnv) != 1 || ucnv_getType(cnv) != UCNV_SBCS)
            return nullptr;
        auto table = std::make_unique<std::array<char16_t, 256>>();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            UChar out[4];
            err = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(cnv, out, 4, &byte, 1, &err);
            if (U_FAILURE(err)) {
                (*table)[b] = kNoMapping;
            } else if (n != 1 || out[0] == kNoMapping) {
                return nullptr;  // one byte giving two units: leave it to ICU
            } else {
                (*table)[b] = out[0];
            }
        }
        return table;
    }

    std::vector<Converter> m_converters;
};

Converter* converterFor(const EncodingInfo& info)
{
    thread_local ConverterCache cache;
    return cache.get(info);
}

// ---- fast paths -------------------------------------------------------------------------------------------

bool isAscii(const char* p, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) != 0)
            return false;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i)
        if (uchar(p[i]) & 0x80)
            return false;
    return true;
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    if (isAscii(bytes.data(), bytes.size()))
        return QString::fromLatin1(bytes.data(), bytes.size());
    if (bytes.size() > INT_MAX)
        return std::nullopt;
    QString out(bytes.size(), Qt::Uninitialized);  // UTF-16 never needs more units than UTF-8 has bytes
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length, bytes.data(),
                  int32_t(bytes.size()), &err);
    if (U_FAILURE(err))
        return std::nullopt;
    out.truncate(length);
    return out;
}

// Copies the leading ASCII bytes of src[0, n) to dst as UTF-16 units and answers how many it
// copied: n when all are ASCII, else a count at or before the first byte above 127 (every byte
// before that count is ASCII, so it is the start of a character).
qsizetype widenLeadingAscii(const char* src, qsizetype n, char16_t* dst)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(v) != 0)
            return i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    // The last bytes as the 16 that end the text, overlapping what was copied already.
    if (i < n && n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16));
        if (_mm_movemask_epi8(v) != 0)
            return i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8), _mm_unpackhi_epi8(v, zero));
        return n;
    }
#endif
    for (; i < n; ++i) {
        const uchar b = uchar(src[i]);
        if (b & 0x80)
            return i;
        dst[i] = b;
    }
    return n;
}

QString decodeAsciiLossy(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        d[i] = b < 0x80 ? QChar(b) : QChar(0xFFFD);
    }
    return out;
}

std::optional<QString> decodeTable(const std::array<char16_t, 256>& table, QByteArrayView bytes,
                                   bool strict)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const uchar* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = table[s[i]];
        if (c == kNoMapping) [[unlikely]] {
            if (strict)
                return std::nullopt;
            d[i] = 0xFFFD;
        } else {
            d[i] = c;
        }
    }
    return out;
}

std::optional<QString> decodeIcu(Converter& c, QByteArrayView bytes, bool strict)
{
    if (c.table)
        return decodeTable(*c.table, bytes, strict);
    if (bytes.size() > INT_MAX / 4)
        return std::nullopt;
    UErrorCode err = U_ZERO_ERROR;
    if (strict)
        ucnv_setToUCallBack(c.cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    else
        ucnv_setToUCallBack(c.cnv, toUnicodeSubstitute, nullptr, nullptr, nullptr, &err);
    // One byte gives at most two UTF-16 units in every supported encoding; retried when ICU asks for more.
    qsizetype capacity = bytes.size() * 2 + 8;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString out(capacity, Qt::Uninitialized);
        err = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(c.cnv, reinterpret_cast<UChar*>(out.data()), int32_t(capacity),
                                        bytes.data(), int32_t(bytes.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            capacity = qsizetype(n) + 1;
            continue;
        }
        if (U_FAILURE(err))
            return std::nullopt;
        out.truncate(n);
        return out;
    }
    return std::nullopt;
}

// Whether the Chunk units at units hold a surrogate, paired or not: wide compares, since most text
// has none and the exact look below goes one unit at a time.
constexpr qsizetype SurrogateChunk = 32;
bool chunkHasSurrogate(const char16_t* units)
{
    bool found = false;
    for (qsizetype k = 0; k < SurrogateChunk; ++k)
        found |= (units[k] & 0xF800) == 0xD800;
    return found;
}

bool hasUnpairedSurrogate(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (i + SurrogateChunk <= n && !chunkHasSurrogate(units + i)) {
            i += SurrogateChunk;
            continue;
        }
        // A chunk with a surrogate, or the last units: one at a time. A pair may end past the
        // chunk; the next chunk starts after it.
        const qsizetype end = std::min(n, i + SurrogateChunk);
        while (i < end) {
            const char16_t c = units[i];
            if ((c & 0xF800) != 0xD800) {
                ++i;
                continue;
            }
            if (c <= 0xDBFF && i + 1 < n && (units[i + 1] & 0xFC00) == 0xDC00) {
                i += 2;
                continue;
            }
            return true;
        }
    }
    return false;
}

// Encodes code points up to `limit` as one byte each; others: nullopt (strict) or '?' per code point.
std::optional<QByteArray> encodeSingleByte(QStringView text, char16_t limit, bool strict)
{
    // At most one byte a unit: written in place, the surplus of skipped surrogates cut at the end.
    const qsizetype n = text.size();
    QByteArray out(n, Qt::Uninitialized);
    char* bytes = out.data();
    qsizetype length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c <= limit) {
            bytes[length++] = char(c);
            continue;
        }
        if (strict)
            return std::nullopt;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
        bytes[length++] = '?';
    }
    out.truncate(length);
    return out;
}

// Writes the UTF-8 of units[0, n) at out, each unpaired surrogate as '?', and returns the end of
// what it wrote: at most three bytes a unit (a pair's four bytes stand for two units).
char* putUtf8Lossy(const char16_t* units, qsizetype n, char* out)
{
    const char16_t* s = units;
    const char16_t* const end = units + n;
    while (s < end) {
#if defined(__SSE2__)
        // ASCII eight units at a time: none has a bit above 0x7F.
        const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
        while (end - s >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notAscii), _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
            s += 8;
            out += 8;
        }
#endif
        // One at a time up to the next ASCII unit after a non-ASCII one, or to the end.
        bool wide = false;
        while (s < end) {
            const char16_t c = *s;
            if (c < 0x80) {
                if (wide)
                    break;
                *out++ = char(c);
                ++s;
                continue;
            }
            wide = true;
            if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
                ++s;
            } else if ((c & 0xF800) != 0xD800) {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
                ++s;
            } else if (c <= 0xDBFF && end - s >= 2 && (s[1] & 0xFC00) == 0xDC00) {
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00);
                *out++ = char(0xF0 | (u >> 18));
                *out++ = char(0x80 | ((u >> 12) & 0x3F));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
                *out++ = char(0x80 | (u & 0x3F));
                s += 2;
            } else {
                *out++ = '?';
                ++s;
            }
        }
    }
    return out;
}

QByteArray encodeUtf8Lossy(QStringView text)
{
    QByteArray out;
    TextCodec::appendUtf8Lossy(text, out);
    return out;
}

std::optional<QByteArray> encodeIcu(Converter& c, QStringView text, bool strict)
{
    if (text.size() > INT_MAX / 8)
        return std::nullopt;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c.cnv, strict ? UCNV_FROM_U_CALLBACK_STOP : UCNV_FROM_U_CALLBACK_SUBSTITUTE,
                          nullptr, nullptr, nullptr, &err);
    qsizetype capacity = UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(c.cnv)) + 8;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray out(capacity, Qt::Uninitialized);
        err = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(c.cnv, out.data(), int32_t(capacity),
                                          reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            capacity = qsizetype(n) + 1;
            continue;
        }
        if (U_FAILURE(err))
            return std::nullopt;
        out.truncate(n);
        return out;
    }
    return std::nullopt;
}

std::optional<QString> decodeImpl(QByteArrayView bytes, const EncodingInfo& info, bool strict)
{
    if (bytes.isEmpty())
        return QStringLiteral("");
    switch (info.kind) {
    case Kind::Latin1:
        return QString::fromLatin1(bytes.data(), bytes.size());
    case Kind::Utf8:
        if (strict)
            return decodeUtf8Strict(bytes);
        return QString::fromUtf8(bytes.data(), bytes.size());
    case Kind::Ascii:
        if (isAscii(bytes.data(), bytes.size()))
            return QString::fromLatin1(bytes.data(), bytes.size());
        if (strict)
            return std::nullopt;
        return decodeAsciiLossy(bytes);
    case Kind::Icu:
        break;
    }
    Converter* c = converterFor(info);
    if (!c)
        return std::nullopt;
    return decodeIcu(*c, bytes, strict);
}

std::optional<QByteArray> encodeImpl(QStringView text, const EncodingInfo& info, bool strict)
{
    if (text.isEmpty())
        return QByteArray("");
    switch (info.kind) {
    case Kind::Latin1:
        return encodeSingleByte(text, 0xFF, strict);
    case Kind::Ascii:
        return encodeSingleByte(text, 0x7F, strict);
    case Kind::Utf8:
        if (!strict)
            return encodeUtf8Lossy(text);
        if (hasUnpairedSurrogate(text))
            return std::nullopt;
        return text.toUtf8();
    case Kind::Icu:
        break;
    }
    Converter* c = converterFor(info);
    if (!c)
        return std::nullopt;
    return encodeIcu(*c, text, strict);
}

const EncodingInfo& utf8Info()
{
    return kEncodings[0];
}

// The length of the well-formed UTF-8 sequence of two to four bytes at s (n bytes left), with its
// code point; 0 when none starts there (a lone byte, a sequence cut short, an overlong form, a
// surrogate, a code point past U+10FFFF).
int utf8SequenceAt(const uchar* s, qsizetype n, char32_t& codePoint)
{
    const uchar lead = s[0];
    int length = 0;
    char32_t c = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (n < length || s[1] < low || s[1] > high)
        return 0;
    c = (c << 6) | (s[1] & 0x3F);
    for (int i = 2; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    codePoint = c;
    return length;
}

// The table a byte outside every UTF-8 sequence is read in, for a line of a connection whose text
// is UTF-8 (or ASCII, or an encoding not supported, both read as UTF-8) or Western Latin: that
// Latin encoding itself, else Windows-1252, which reads Latin-1 text and the quotes and dashes
// Windows adds to it. Null for the other encodings: in those a pair of letters may well form a
// UTF-8 sequence, so their lines are read whole in them.
const std::array<char16_t, 256>* byteFallbackTable(const EncodingInfo* info)
{
    static const std::array<char16_t, 256> latin1 = [] {
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b)
            table[b] = char16_t(b);
        return table;
    }();
    quint32 fallback = TextCodec::WindowsCP1252;
    if (info && info->kind == Kind::Latin1)
        return &latin1;
    if (info && info->kind == Kind::Icu) {
        if (info->number != TextCodec::WindowsCP1252 && info->number != TextCodec::ISOLatin9)
            return nullptr;
        fallback = info->number;
    }
    const Converter* c = converterFor(*findInfo(fallback));
    return c && c->table ? c->table.get() : &latin1;
}

// Text that is mostly UTF-8 with bytes of an older encoding among it (a client that sends Latin-1
// now and then, a line cut in the middle of a character), read a sequence at a time: each valid
// UTF-8 sequence as UTF-8, each other byte through the table.
QString decodeUtf8WithByteFallback(QByteArrayView bytes, const std::array<char16_t, 256>& table)
{
    // One UTF-16 unit a byte at most: a sequence of two or three bytes gives one, of four two.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const uchar* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype length = 0;
    for (qsizetype i = 0; i < n;) {
        const uchar b = s[i];
        char32_t c = 0;
        const int sequence = b < 0x80 ? 0 : utf8SequenceAt(s + i, n - i, c);
        if (b < 0x80) {
            d[length++] = b;
            ++i;
        } else if (sequence == 0) {
            d[length++] = table[b] == kNoMapping ? char16_t(0xFFFD) : table[b];
            ++i;
        } else if (c < 0x10000) {
            d[length++] = char16_t(c);
            i += sequence;
        } else {
            d[length++] = QChar::highSurrogate(c);
            d[length++] = QChar::lowSurrogate(c);
            i += sequence;
        }
    }
    out.truncate(length);
    return out;
}

}  // namespace

std::optional<QString> TextCodec::decode(QByteArrayView bytes, quint32 encoding)
{
    const EncodingInfo* info = findInfo(encoding);
    if (!info)
        return std::nullopt;
    return decodeImpl(bytes, *info, true);
}

QString TextCodec::decodeLossy(QByteArrayView bytes, quint32 encoding)
{
    const EncodingInfo* info = findInfo(encoding);
    if (std::optional<QString> s = decodeImpl(bytes, info ? *info : utf8Info(), false))
        return *std::move(s);
    // Only when ICU itself failed (no converter, absurd size): keep the text readable.
    return QString::fromUtf8(bytes.data(), bytes.size());
}

QString TextCodec::decodeWithFallback(QByteArrayView bytes, quint32 encoding)
{
    const EncodingInfo* const info = findInfo(encoding);
    // UTF-8, Latin-1, ASCII and an unsupported number (read as UTF-8) all read ASCII as itself:
    // the line is made in one pass into the string it ends up in, the ASCII run widened, the
    // rest (if any) decoded as UTF-8 behind it. The same text as the steps below give.
    if ((!info || info->kind != Kind::Icu) && !bytes.isEmpty() && bytes.size() <= INT_MAX) {
        const qsizetype size = bytes.size();
        QString out(size, Qt::Uninitialized);
        char16_t* const units = reinterpret_cast<char16_t*>(out.data());
        const qsizetype ascii = widenLeadingAscii(bytes.data(), size, units);
        if (ascii == size)
            return out;
        int32_t length = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(units + ascii), int32_t(size - ascii), &length,
                      bytes.data() + ascii, int32_t(size - ascii), &err);
        if (U_SUCCESS(err)) {
            out.truncate(ascii + length);
            return out;
        }
        // Not UTF-8: the steps below read it in the session's encoding, else Windows-1252.
    }
    // Bytes above 127 that form valid UTF-8 are UTF-8 text: single-byte encodings would read
    // every such line as mojibake. Pure ASCII goes through the encoding (ISO-2022 escapes).
    const bool ascii = isAscii(bytes.data(), bytes.size());
    if (!ascii) {
        if (std::optional<QString> s = decodeUtf8Strict(bytes))
            return *std::move(s);
        // UTF-8 with a stray byte of Latin-1 (or cut short): the UTF-8 stays UTF-8.
        if (const std::array<char16_t, 256>* table = byteFallbackTable(info))
            return decodeUtf8WithByteFallback(bytes, *table);
    }
    if (info) {
        if (std::optional<QString> s = decodeImpl(bytes, *info, true))
            return *std::move(s);
    }
    if (std::optional<QString> s = decodeUtf8Strict(bytes))
        return *std::move(s);
    const Converter* cp1252 = converterFor(*findInfo(WindowsCP1252));
    if (cp1252 && cp1252->table)
        return decodeUtf8WithByteFallback(bytes, *cp1252->table);
    return decodeLossy(bytes, WindowsCP1252);
}

std::optional<QByteArray> TextCodec::encode(QStringView text, quint32 encoding)
{
    const EncodingInfo* info = findInfo(encoding);
    if (!info)
        return std::nullopt;
    return encodeImpl(text, *info, true);
}

QByteArray TextCodec::encodeLossy(QStringView text, quint32 encoding)
{
    const EncodingInfo* info = findInfo(encoding);
    if (std::optional<QByteArray> b = encodeImpl(text, info ? *info : utf8Info(), false))
        return *std::move(b);
    return encodeUtf8Lossy(text);
}

void TextCodec::appendUtf8Lossy(QStringView text, QByteArray& out)
{
    if (text.isEmpty()) {
        if (out.isNull())
            out = QByteArray("");
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + text.size() * 3);
    char* const start = out.data();
    out.truncate(putUtf8Lossy(text.utf16(), text.size(), start + at) - start);
}

char* TextCodec::writeUtf8Lossy(QStringView text, char* out)
{
    return putUtf8Lossy(text.utf16(), text.size(), out);
}

bool TextCodec::isSupported(quint32 encoding)
{
    return findInfo(encoding) != nullptr;
}

QList<quint32> TextCodec::availableEncodings()
{
    QList<quint32> list;
    list.reserve(std::size(kEncodings));
    for (const EncodingInfo& e : kEncodings)
        list.append(e.number);
    return list;
}

QString TextCodec::nameOfEncoding(quint32 encoding)
{
    const EncodingInfo* info = findInfo(encoding);
    return info ? QString::fromLatin1(info->displayName) : QString();
}

QByteArray TextCodec::icuNameOfEncoding(quint32 encoding)
{
    const EncodingInfo* info = findInfo(encoding);
    return info ? QByteArray(info->icuName) : QByteArray();
}
