// Number reading and wrapping arithmetic of the script language.
#include "QRScriptNumber.h"

namespace QRScriptNumber {

namespace {

// The value of a digit or letter (a-z and A-Z are 10-35), or 99 for any other character.
int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'Z')
        return u - u'A' + 10;
    return 99;
}

// Digits of base from at; the value wraps modulo 2^32.
void readDigits(QStringView text, qsizetype at, int base, Reading& reading, bool negative)
{
    // Unsigned arithmetic wraps where signed would be undefined: "4294967297" reads as 1.
    quint32 value = 0;
    for (; at < text.size(); ++at) {
        const int digit = digitValue(text[at]);
        // A character that is no digit counts as 99, above every base, so this one test also ends
        // the number at other text.
        if (digit >= base)
            break;
        if (!reading.digits)
            reading.firstDigitZero = digit == 0;
        reading.digits = true;
        value = value * quint32(base) + quint32(digit);
    }
    // Negating while still unsigned lets "-2147483648" come out as the smallest qint32.
    reading.value = qint32(negative ? 0u - value : value);
}

} // namespace

int baseForPrefixLetter(QChar letter)
{
    const char16_t u = letter.toLower().unicode();
    if (u == u'x' || u == u'h')
        return 16;
    if (u >= u'i' && u <= u'v')
        return u - u'i' + 2;
    return 0;
}

Reading readOperand(QStringView text)
{
    Reading reading;
    if (text.size() >= 2 && text[0] == u'0') {
        // The prefix counts even with no digit after it: "0x" returns prefixLength 2 with digits
        // false. "-0x10" never gets here, since its first character is the sign; it reads as
        // decimal 0 and stops at the x.
        if (const int base = baseForPrefixLetter(text[1])) {
            reading.prefixLength = 2;
            readDigits(text, 2, base, reading, false);
            return reading;
        }
    }
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    readDigits(text, at, 10, reading, negative);
    return reading;
}

Reading readDecimal(QStringView text)
{
    qsizetype at = 0;
    // Only this reader skips white space; readOperand finds no digits in " 5".
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    Reading reading;
    readDigits(text, at, 10, reading, negative);
    return reading;
}

qint32 wrapPower(qint32 base, qint32 exponent)
{
    if (exponent <= 0)
        return 1;
    quint32 result = 1;
    quint32 factor = quint32(base);
    // Each bit of the exponent decides whether the current square is multiplied in. For 3 to the
    // 5th (binary 101), result takes 3, skips 9, then takes 81, giving 243.
    for (quint32 e = quint32(exponent); e != 0; e >>= 1) {
        if (e & 1)
            result *= factor;
        factor *= factor;
    }
    return qint32(result);
}

} // namespace QRScriptNumber
