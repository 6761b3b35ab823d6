// A small evaluator of conditions and assignments: 32-bit integers, + - * / %, comparisons (numbers,
// else text), && || !, parentheses, with "%" and "$" operands; and the assignments =, .=, ++, --,
// += and -=. It stands until the full expression and operator files take its place.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"

using namespace QRScriptChars;

namespace {

// Computes a condition by recursive descent straight over the frame's text, building no tree: each
// level of Evaluator gets its operands from the next tighter one, from || down to a single
// operand, and works out the result as it reads. A Value carries text beside its number so that a
// comparison can fall back to text. The read position and the error live in the frame, so a level
// that returns false ends the whole evaluation. Assignments in parseOperator share the number
// conversion but store through the target's container.
struct Value {
    QString text;
    bool isNumber = false;
    qint32 number = 0;
};

// The text is filled in as well, so a computed number can still be compared with text: `(1+2) ==
// abc` compares "3" with "abc".
Value fromNumber(qint32 n) { return {QString::number(n), true, n}; }

// Text that is no number keeps number 0, which is what arithmetic then uses: `abc + 1` gives 1.
Value fromText(const QString& text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    // Parsed as 64 bits and cut to the low 32, so 4294967297 becomes 1. Digits beyond 64 bits fail
    // to convert and stay text.
    if (ok)
        return {text, true, qint32(quint32(quint64(n)))};
    // Empty text counts as the number 0, while text made only of blanks does not and is therefore
    // true as a condition.
    return {text, text.isEmpty(), 0};
}

// The characters that end an unquoted operand. Minus and percent are left out because operand must
// decide them by position: a sign or a subtraction, a variable or a modulo.
bool isOperatorChar(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'(': case u')': case u'!': case u'=': case u'<': case u'>':
    case u'&': case u'|': case u'+': case u'*': case u'/':
        return true;
    default:
        return false;
    }
}

// A number keeps its own value instead of becoming 0 or 1, so a plain `5` evaluates to 5; other
// text gives 1 when not empty.
qint32 truth(const Value& v) { return v.isNumber ? v.number : qint32(!v.text.isEmpty()); }

class Evaluator {
public:
    Evaluator(QRUserParser& parser, QRCommand& frame) : m_parser(parser), m_frame(frame) {}

    // The loosest level, entered for the whole expression and again for each parenthesised part.
    // Without an operator the operand passes through unchanged; `5 || 0` gives 1.
    bool orExpr(Value& out)
    {
        if (!andExpr(out))
            return false;
        while (take(u"||")) {
            Value right;
            if (!andExpr(right))
                return false;
            // The right side has already been read and computed, since that is what moves the
            // frame past it: `1 || 4 / 0` still stops with DivisionByZero.
            out = fromNumber(truth(out) || truth(right));
        }
        return true;
    }

private:
    // Consumes op only on a match, though the blanks before it are skipped either way. The length
    // test keeps the view inside the scan limit.
    bool take(QStringView op)
    {
        m_frame.skipWhiteSpace();
        const qsizetype at = m_frame.parserPtr();
        if (at + op.size() > m_frame.scanLimit())
            return false;
        if (QStringView(m_frame.ptr() + at, op.size()) != op)
            return false;
        m_frame.advance(op.size());
        return true;
    }

    bool andExpr(Value& out)
    {
        if (!compare(out))
            return false;
        while (take(u"&&")) {
            Value right;
            if (!compare(right))
                return false;
            out = fromNumber(truth(out) && truth(right));
        }
        return true;
    }

    // Takes at most one comparison: in `1 < 2 < 3` the second `<` is left unread for the caller.
    bool compare(Value& out)
    {
        if (!additive(out))
            return false;
        // Two-character operators come first; otherwise `<=` would match `<` and leave a `=` that
        // no operand can start with.
        static const QStringView ops[] = {u"==", u"!=", u"<=", u">=", u"<", u">"};
        for (QStringView op : ops) {
            if (!take(op))
                continue;
            Value right;
            if (!additive(right))
                return false;
            int order;
            // Numbers are compared as numbers only when both sides are: `10 > 9` is true, but `10
            // > 9a` compares text and is false. Quotes do not force text, as operand drops them.
            if (out.isNumber && right.isNumber)
                order = out.number < right.number ? -1 : (out.number > right.number ? 1 : 0);
            else
                order = QString::compare(out.text, right.text, Qt::CaseInsensitive);
            bool result = op == u"==" ? order == 0 : op == u"!=" ? order != 0 : op == u"<=" ? order <= 0
                        : op == u">=" ? order >= 0 : op == u"<" ? order < 0 : order > 0;
            out = fromNumber(result);
            return true;
        }
        return true;
    }

    bool additive(Value& out)
    {
        if (!multiplicative(out))
            return false;
        for (;;) {
            m_frame.skipWhiteSpace();
            const QChar c = m_frame.current();
            // A doubled sign ends the sum without being consumed. With a blank between, `1 - -2`
            // goes on and gives 3.
            if ((c != u'+' && c != u'-') || m_frame.peek(1) == c)
                return true;
            m_frame.advance(1);
            Value right;
            if (!multiplicative(right))
                return false;
            // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1
            // gives -2147483648.
            const quint32 a = quint32(out.number), b = quint32(right.number);
            out = fromNumber(qint32(c == u'+' ? a + b : a - b));
        }
    }

    bool multiplicative(Value& out)
    {
        if (!unary(out))
            return false;
        for (;;) {
            m_frame.skipWhiteSpace();
            const QChar c = m_frame.current();
            // A % directly after an operand's characters does not arrive here, because operand
            // takes it as a variable; `7 % 4` with blanks gives 3.
            if (c != u'*' && c != u'/' && c != u'%')
                return true;
            m_frame.advance(1);
            Value right;
            if (!unary(right))
                return false;
            if (c == u'*') {
                out = fromNumber(qint32(quint32(out.number) * quint32(right.number)));
            } else if (right.number == 0) {
                // Text that is no number also lands here, its number being 0.
                return m_frame.error(c == u'/' ? QRError::DivisionByZero : QRError::ModuloByZero);
            } else if (out.number == INT_MIN && right.number == -1) {
                // This quotient does not fit in 32 bits and is undefined in C++, so it is given
                // its wrapped value, with remainder 0.
                out = fromNumber(c == u'/' ? INT_MIN : 0);
            } else {
                // Division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1.
                out = fromNumber(c == u'/' ? out.number / right.number : out.number % right.number);
            }
        }
    }

    bool unary(Value& out)
    {
        m_frame.skipWhiteSpace();
        const QChar c = m_frame.current();
        // A minus before a digit is left to operand, so that `-5` stays one number with its text.
        // The prefix binds tighter than a comparison: `!2 == 3` is `0 == 3`, hence 0.
        if (c == u'!' || (c == u'-' && !isDigit(m_frame.peek(1)))) {
            m_frame.advance(1);
            // Prefixes and parentheses recurse, so both are counted; leaveNesting runs before the
            // result is tested to keep the count balanced on failure.
            if (!m_frame.enterNesting())
                return false;
            const bool ok = unary(out);
            m_frame.leaveNesting();
            if (!ok)
                return false;
            out = fromNumber(c == u'!' ? qint32(!truth(out)) : qint32(0u - quint32(out.number)));
            return true;
        }
        if (c == u'(') {
            m_frame.advance(1);
            if (!m_frame.enterNesting())
                return false;
            const bool ok = orExpr(out);
            m_frame.leaveNesting();
            if (!ok)
                return false;
            m_frame.skipWhiteSpace();
            if (m_frame.current() != u')')
                return m_frame.error(QRError::UnterminatedSubexpression);
            m_frame.advance(1);
            return true;
        }
        return operand(out);
    }

    // Collects one operand from adjoining pieces, quoted or not: `ab"c d"e` becomes "abc de".
    bool operand(Value& out)
    {
        QString text;
        bool quoted = false;
        // Set even by an empty pair of quotes, which is a valid operand worth 0, whereas reading
        // nothing is an error.
        bool any = false;
        for (;;) {
            const QChar c = m_frame.current();
            if (m_frame.atEnd() || c == u'\n')
                break;
            if (c == u'"') {
                quoted = !quoted;
                any = true;
                m_frame.advance(1);
                continue;
            }
            // A minus splits `5-3` into two operands but is kept as the sign when it comes first.
            if (!quoted && (isOperatorChar(c) || (c == u'-' && any)))
                break;
            if (c == u'%' && !any && !isVariableNameChar(m_frame.peek(1)) && m_frame.peek(1) != u':')
                break;
            if (c == u'$' || c == u'%') {
                if (!(c == u'$' ? m_parser.parseIdentifier(m_frame, text) : m_parser.parseVariable(m_frame, text)))
                    return false;
            } else {
                text += c;
                m_frame.advance(1);
            }
            any = true;
        }
        if (!any)
            return m_frame.error(QRError::UnexpectedEndInExpression);
        out = fromText(text);
        return true;
    }

    QRUserParser& m_parser;
    QRCommand& m_frame;
};

} // namespace

// With strict set, the expression must be followed by a closing parenthesis, which is consumed;
// otherwise text left over only brings a warning. The result is written on success alone.
bool QRUserParser::evaluateExpression(QRCommand& frame, qint32& result, bool strict)
{
    frame.enterContext(QStringLiteral("evaluateExpression"));
    Value value;
    if (!Evaluator(*this, frame).orExpr(value))
        return false;
    frame.skipWhiteSpace();
    if (strict) {
        if (frame.current() != u')')
            return frame.error(QRError::UnterminatedExpression,
                               frame.commandBuffer().mid(frame.parserPtr(), frame.scanLimit() - frame.parserPtr()));
        frame.advance(1);
    } else if (!frame.atEnd()) {
        frame.warning(QStringLiteral("Unmatched parenthesis in expression body: ignoring trailing garbage"));
    }
    result = truth(value);
    return frame.leaveContext();
}

// --- Assignments ---------------------------------------------------------------------------------

namespace {

// The container is dereferenced before the kind is looked at, so it must not be null. Other kinds
// store nothing; parseOperator has refused them beforehand.
void storeValue(const QRDataType& target, const QString& value)
{
    QRDataContainer& store = *target.container;
    switch (target.kind) {
    case QRDataType::Scalar:
        store.addVariable(target.name, value);
        break;
    case QRDataType::DictionaryEntry:
        store.setValueForKey(value, target.key, target.name);
        break;
    case QRDataType::ArrayElement:
        store.insertValue(value, target.index, target.name);
        break;
    default:
        break;
    }
}

std::optional<QString> currentValue(const QRDataType& target)
{
    QRDataContainer& store = *target.container;
    switch (target.kind) {
    case QRDataType::Scalar:
        return store.variableWithName(target.name);
    case QRDataType::DictionaryEntry:
        return store.valueForKey(target.key, target.name);
    case QRDataType::ArrayElement:
        return store.valueAtIndex(target.index, target.name);
    default:
        return std::nullopt;
    }
}

} // namespace

// Applies the operator standing exactly at the read position to a target that is already resolved;
// no blanks are skipped here.
bool QRUserParser::parseOperator(QRCommand& frame, QRDataType& target)
{
    frame.enterContext(QStringLiteral("parseOperator"));
    if (target.kind != QRDataType::Scalar && target.kind != QRDataType::DictionaryEntry
        && target.kind != QRDataType::ArrayElement)
        return frame.error(QRError::InvalidLeftOperand);
    if (target.kind == QRDataType::ArrayElement && qsizetype(target.index) >= QRDataContainer::MaxArraySize)
        return frame.error(QRError::InvalidArrayIndex);
    const QStringView rest(frame.ptr() + frame.parserPtr(), frame.scanLimit() - frame.parserPtr());
    QString operand;
    // A missing value reads as empty text and so as 0: `++` on an unset variable stores 1.
    const auto number = [&](const std::optional<QString>& text) { return fromText(text.value_or(QString())).number; };
    if (rest.startsWith(u"++") || rest.startsWith(u"--")) {
        const bool up = rest.startsWith(u"++");
        frame.advance(2);
        const quint32 value = quint32(number(currentValue(target)));
        // Stored before the rest of the statement is read, so a failure there does not undo the
        // step.
        storeValue(target, QString::number(qint32(up ? value + 1 : value - 1)));
        if (!parseCmdFinalPart(frame, operand))
            return false;
        return frame.leaveContext();
    }
    if (rest.startsWith(u"+=") || rest.startsWith(u"-=") || rest.startsWith(u".=")) {
        const QChar op = rest.at(0);
        frame.advance(2);
        if (!parseCmdFinalPart(frame, operand))
            return false;
        // Fetched only once the operand has been read, so a failed read returns without touching
        // the container.
        const QString old = currentValue(target).value_or(QString());
        if (op == u'.') {
            storeValue(target, old + operand);
        } else {
            const Value right = fromText(operand);
            // The emptiness test is needed because fromText calls empty text a number. The old
            // value is not checked: "abc" += 5 stores 5.
            if (!right.isNumber || operand.isEmpty())
                return frame.error(QRError::RightOperandNotNumber, operand);
            const quint32 a = quint32(fromText(old).number), b = quint32(right.number);
            storeValue(target, QString::number(qint32(op == u'+' ? a + b : a - b)));
        }
        return frame.leaveContext();
    }
    if (rest.startsWith(u'=')) {
        frame.advance(1);
        if (!parseCmdFinalPart(frame, operand))
            return false;
        // Stored as text without conversion, so 007 keeps its zeros.
        storeValue(target, operand);
        return frame.leaveContext();
    }
    return frame.error(QRError::UnknownOperator);
}
