#pragma once
// Text encodings keyed by the Cocoa string-encoding numbers the program stores ("TextEncoding" in profiles,
// "GlobalTextEncoding" in the preferences, a context's _textEncoding). A fixed table maps each number to an
// ICU converter; UTF-8, ISO Latin-1 and ASCII have fast paths of their own, and single-byte encodings decode
// through a 256-entry table made once per thread from the ICU converter. Converters are cached per thread
// (never shared between threads), so every operation here is safe to call from any thread.
//
// Numbers: the NS constants below, plus 0x80000000 | CFStringEncoding for encodings that have no NS constant
// (KOI8-R = 0x80000A02, ISO 8859-15 = 0x8000020F, GB 18030 = 0x80000632, Big 5 = 0x80000A03, EUC-KR =
// 0x80000940, ...). A CF-derived number of an encoding that does have an NS constant (0x80000500 for
// Windows Latin 1, 0x80000000 for Mac OS Roman, ...) is accepted as an alias of that NS constant.
// NEXTSTEP (2), Symbol (6) and NonLossyASCII (7) have no converter here: isSupported() answers false.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

class TextCodec {
public:
    enum : quint32 {
        ASCII = 1,
        NEXTSTEP = 2,
        JapaneseEUC = 3,
        UTF8 = 4,
        ISOLatin1 = 5,
        Symbol = 6,
        NonLossyASCII = 7,
        ShiftJIS = 8,
        ISOLatin2 = 9,
        Unicode = 10,          // UTF-16 with byte-order mark (big-endian without one)
        WindowsCP1251 = 11,
        WindowsCP1252 = 12,
        WindowsCP1253 = 13,
        WindowsCP1254 = 14,
        WindowsCP1250 = 15,
        ISO2022JP = 21,
        MacOSRoman = 30,

        // Cocoa numbers of CFString encodings without an NS constant: 0x80000000 | kCFStringEncoding...
        UTF16BigEndian = 0x90000100,
        UTF16LittleEndian = 0x94000100,
        UTF32 = 0x8C000100,
        UTF32BigEndian = 0x98000100,
        UTF32LittleEndian = 0x9C000100,

        MacCentralEurRoman = 0x8000001D,
        MacCyrillic = 0x80000007,
        MacGreek = 0x80000006,
        MacTurkish = 0x80000023,

        ISOLatin3 = 0x80000203,
        ISOLatin4 = 0x80000204,
        ISOLatinCyrillic = 0x80000205,  // ISO 8859-5
        ISOLatinArabic = 0x80000206,    // ISO 8859-6
        ISOLatinGreek = 0x80000207,     // ISO 8859-7
        ISOLatinHebrew = 0x80000208,    // ISO 8859-8
        ISOLatin5 = 0x80000209,         // ISO 8859-9
        ISOLatin6 = 0x8000020A,         // ISO 8859-10
        ISOLatinThai = 0x8000020B,      // ISO 8859-11
        ISOLatin7 = 0x8000020D,         // ISO 8859-13
        ISOLatin8 = 0x8000020E,         // ISO 8859-14
        ISOLatin9 = 0x8000020F,         // ISO 8859-15

        DOSLatinUS = 0x80000400,        // code page 437
        DOSLatin1 = 0x80000410,         // code page 850
        DOSLatin2 = 0x80000412,         // code page 852
        DOSRussian = 0x8000041B,        // code page 866
        DOSThai = 0x8000041D,           // code page 874
        DOSChineseTrad = 0x80000423,    // code page 950
        DOSKorean = 0x80000422,         // code page 949

        WindowsHebrew = 0x80000505,     // 1255
        WindowsArabic = 0x80000506,     // 1256
        WindowsBalticRim = 0x80000507,  // 1257
        WindowsVietnamese = 0x80000508, // 1258

        GBK = 0x80000631,
        GB18030 = 0x80000632,
        ISO2022KR = 0x80000840,
        EUCCN = 0x80000930,             // GB 2312
        EUCTW = 0x80000931,
        EUCKR = 0x80000940,
        KOI8R = 0x80000A02,
        Big5 = 0x80000A03,
        HZGB2312 = 0x80000A05,
        Big5HKSCS = 0x80000A06,
        KOI8U = 0x80000A08,
    };

    // Strict: nullopt when the bytes are not valid in the encoding, or the encoding is not supported.
    // Empty input gives "".
    static std::optional<QString> decode(QByteArrayView bytes, quint32 encoding);
    // Substitutes U+FFFD for what does not decode. An unsupported encoding number decodes as UTF-8
    // (lossy), so no text is ever lost entirely.
    static QString decodeLossy(QByteArrayView bytes, quint32 encoding);
    // A received line: UTF-8 when the bytes hold non-ASCII characters and are valid UTF-8 (servers
    // relay clients that send UTF-8 whatever the profile says, and a single-byte encoding would
    // read such text as mojibake). Bytes that are not UTF-8 as a whole, in a UTF-8, ASCII or
    // Western Latin encoding (ISO Latin 1 and 9, Windows Latin 1), are read a sequence at a time:
    // each valid UTF-8 sequence as UTF-8, each other byte in the Latin encoding (Windows-1252 for
    // UTF-8 and ASCII). In any other encoding they are read whole in it when they are valid in
    // it, else that same way with Windows-1252. Never loses a line.
    static QString decodeWithFallback(QByteArrayView bytes, quint32 encoding);

    // Strict: nullopt when a character (or an unpaired surrogate) has no form in the encoding, or the
    // encoding is not supported. Empty text gives an empty (non-null) byte array.
    static std::optional<QByteArray> encode(QStringView text, quint32 encoding);
    // Replaces each character that has no form with "?" (one per code point). An unsupported encoding
    // number encodes as UTF-8.
    static QByteArray encodeLossy(QStringView text, quint32 encoding);
    // Appends text to out in UTF-8, each unpaired surrogate as "?": the bytes encodeLossy(text, UTF8)
    // gives, made in one pass straight into out's room (runs of ASCII eight characters at a time).
    static void appendUtf8Lossy(QStringView text, QByteArray& out);
    // The same bytes written at out, which has room for three bytes a character of text; answers
    // the end of what it wrote.
    static char* writeUtf8Lossy(QStringView text, char* out);

    static bool isSupported(quint32 encoding);
    // Every supported number (NS aliases excluded), UTF-8 first, then by script/region as a menu shows them.
    static QList<quint32> availableEncodings();
    // User-visible name ("Western (ISO Latin 1)", "Unicode (UTF-8)", ...); empty for an unsupported number.
    static QString nameOfEncoding(quint32 encoding);
    // The ICU converter name behind a number ("" when unsupported); for diagnostics and tests.
    static QByteArray icuNameOfEncoding(quint32 encoding);
};
