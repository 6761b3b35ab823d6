#pragma once
// Reading numbers out of script text: decimal and prefixed (0x1F, 0i101 ...) operands of
// expressions and the decimal operands of the numeric assignment operators. Every value is taken
// modulo 2^32 as a signed 32-bit integer, so no text overflows. Pure functions, any thread.
#include <QStringView>

namespace QRScriptNumber {

// What reading a number from a text found.
struct Reading {
    qint32 value = 0;
    bool digits = false;         // at least one digit was read
    bool firstDigitZero = false; // the first digit read was "0"
    qsizetype prefixLength = 0;  // 2 for a base prefix ("0x"), else 0
};

// The base a letter after a leading "0" names (x and h 16, i 2, j 3 ... v 15), 0 for none.
int baseForPrefixLetter(QChar letter);

// An expression operand: a base prefix and its digits, else an optional sign and decimal digits;
// reading stops at the first character that is not a digit of the base.
Reading readOperand(QStringView text);

// The operand of a numeric assignment operator: leading white space, an optional sign, decimal
// digits up to the first other character (none read gives 0).
Reading readDecimal(QStringView text);

// Two's-complement arithmetic on 32 bits that wraps and never traps.
inline qint32 wrapAdd(qint32 a, qint32 b) { return qint32(quint32(a) + quint32(b)); }
inline qint32 wrapSub(qint32 a, qint32 b) { return qint32(quint32(a) - quint32(b)); }
inline qint32 wrapMul(qint32 a, qint32 b) { return qint32(quint32(a) * quint32(b)); }
inline qint32 wrapNeg(qint32 a) { return qint32(0u - quint32(a)); }
// Quotient truncated toward zero; the caller rules out 0. INT_MIN / -1 gives INT_MIN.
inline qint32 wrapDiv(qint32 a, qint32 b) { return b == -1 ? wrapNeg(a) : a / b; }
// Remainder with the sign of a; the caller rules out 0. INT_MIN % -1 gives 0.
inline qint32 wrapMod(qint32 a, qint32 b) { return b == -1 ? 0 : a % b; }
// base multiplied by itself exponent times, starting from 1 (1 for an exponent of 0 or less);
// by squaring, so a huge exponent costs 31 steps at most.
qint32 wrapPower(qint32 base, qint32 exponent);

} // namespace QRScriptNumber
