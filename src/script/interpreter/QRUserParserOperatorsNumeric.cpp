// The numeric assignment operators: "++", "--", "+=", "-=", "*=", "/=", "%=", "&=" and "|=". Both
// sides are decimal text; the result is computed on 32 bits (wrapping) and written unsigned.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptNumber.h"
#include "QRUserParserOperators.h"

using namespace QRScriptNumber;

namespace {

// Applies a numeric operator to a scalar, entry or element. parseOperatorNumeric reads the stored
// value into record.left and, for the operators with a right side, the evaluated text into
// record.right; it then computes on 32 bits and stores the result as text. Each step returns false
// once an error is recorded, and the store is written only after both operands and the divisor
// have passed their checks.
struct NumericOperator {
    const char* spelling;
    const char* contextName;
};

constexpr NumericOperator NumericOperators[] = {
    {"++", "parseOperatorIncrement"},     {"--", "parseOperatorDecrement"},
    {"+=", "parseOperatorSelfAddition"},  {"-=", "parseOperatorSelfSubtraction"},
    {"*=", "parseOperatorSelfMultiply"},  {"/=", "parseOperatorSelfDivide"},
    {"%=", "parseOperatorSelfModulo"},    {"&=", "parseOperatorSelfAnd"},
    {"|=", "parseOperatorSelfOr"},
};

QString contextNameOf(const char* oper)
{
    for (const NumericOperator& candidate : NumericOperators) {
        // Compares the characters, since two equal spellings need not share one address. An
        // operator missing from the table still gets a context name from the fallback below.
        if (qstrcmp(candidate.spelling, oper) == 0)
            return QString::fromLatin1(candidate.contextName);
    }
    return QStringLiteral("parseOperator");
}

// How the target is named in the operator's messages: name, name{key} or name[index].
QString targetText(const QRDataType& target)
{
    switch (target.kind) {
    case QRDataType::DictionaryEntry:
        return target.name + u'{' + target.key + u'}';
    case QRDataType::ArrayElement:
        return target.name + u'[' + QString::number(target.index) + u']';
    default:
        return target.name;
    }
}

// Whole dictionaries and arrays are refused, because they have no single value to compute with.
bool isNumericTarget(const QRDataType& target)
{
    return target.kind == QRDataType::Scalar || target.kind == QRDataType::DictionaryEntry
           || target.kind == QRDataType::ArrayElement;
}

// The number a text holds; nullopt for a text that reads as 0 without being exactly "0".
std::optional<qint32> numberOf(const QString& text)
{
    // A result of 0 can also mean that no number was found, so only the exact text "0" counts as
    // zero. "abc" is refused, and so is "00".
    const qint32 value = readDecimal(text).value;
    if (value == 0 && text != u"0")
        return std::nullopt;
    return value;
}

} // namespace

bool QRUserParserOperators::evaluateNumericLeftOperand(QROperatorParseStruct& record, const char* oper)
{
    m_frame.enterContext(QStringLiteral("evaluateNumericLeftOperand"));
    if (!isNumericTarget(m_target))
        return m_frame.error(QRError::MultipleOperationsNotSupported);
    QString value = currentValue().value_or(QString());
    const QString spelling = QString::fromLatin1(oper);
    // Missing and empty values both count as 0, with a warning, so "++" on a new variable gives 1.
    // This must come before numberOf, which would refuse the empty text.
    if (value.isEmpty()) {
        m_frame.warning(QStringLiteral("Left operand of operator %1 (%2) is undefined : assuming 0")
                            .arg(spelling, targetText(m_target)));
        value = QStringLiteral("0");
    }
    const std::optional<qint32> number = numberOf(value);
    if (!number)
        return m_frame.error(QRError::LeftOperandNotNumber,
                             QStringLiteral("Variable %1 evaluated to '%2' in operator %3 (not a number)")
                                 .arg(targetText(m_target), value, spelling));
    record.left = *number;
    return m_frame.leaveContext();
}

// An empty right side is not taken as 0 as it is on the left; "+=" with nothing behind it ends in
// an error.
bool QRUserParserOperators::evaluateNumericRightOperand(QROperatorParseStruct& record, const char* oper)
{
    m_frame.enterContext(QStringLiteral("evaluateNumericRightOperand"));
    const std::optional<qint32> number = numberOf(record.text);
    if (!number)
        return m_frame.error(QRError::RightOperandNotNumber,
                             QStringLiteral("Right operand of operator %1 evaluated to '%2' (not a number)")
                                 .arg(QString::fromLatin1(oper), record.text));
    record.right = *number;
    return m_frame.leaveContext();
}

bool QRUserParserOperators::parseOperatorNumeric(QROperatorParseStruct& record, const char* oper)
{
    m_frame.enterContext(contextNameOf(oper));
    if (!isNumericTarget(m_target))
        return m_frame.error(QRError::MultipleOperationsNotSupported);
    // The left side is checked first, so when both sides are bad the error names the left one.
    if (!evaluateNumericLeftOperand(record, oper))
        return false;
    const char op = oper[0];
    // In "++" and "--" the second character repeats the first; in "+=" it does not. The unary
    // forms skip the right operand and use 1 in its place.
    const bool unary = oper[1] == op;
    if (!unary && !evaluateNumericRightOperand(record, oper))
        return false;
    const qint32 a = record.left;
    const qint32 b = record.right;
    qint32 result;
    switch (op) {
    case '+':
        result = wrapAdd(a, unary ? 1 : b);
        break;
    case '-':
        result = wrapSub(a, unary ? 1 : b);
        break;
    case '*':
        result = wrapMul(a, b);
        break;
    case '/':
        // Division by zero is undefined in C++, so it has to be caught before wrapDiv; the same
        // holds for the modulo below.
        if (b == 0)
            return m_frame.error(QRError::DivisionByZero);
        result = wrapDiv(a, b);
        break;
    case '%':
        if (b == 0)
            return m_frame.error(QRError::ModuloByZero);
        result = wrapMod(a, b);
        break;
    case '&':
        result = a & b;
        break;
    default:
        result = a | b;
        break;
    }
    // The cast makes negative results large positive ones: decrementing 0 gives -1, which is
    // stored as "4294967295".
    const QString text = QString::number(quint32(result));
    if (!storeValue(text, false))
        return false;
    // Marks the target as having a value, so tidyPrepared leaves a newly created scalar or entry
    // in place, and code that holds the target sees the new number.
    m_target.value = text;
    return m_frame.leaveContext();
}
