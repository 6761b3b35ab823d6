// Building and computing expression trees.
#include "QRExpressionTree.h"

#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRScriptNumber.h"
#include "QRStackGuard.h"

using namespace QRScriptNumber;
using QRScriptChars::isDigit;

namespace {

// A UTF-16 code unit moved so that units compare in code-point order (as UTF-8 bytes do):
// surrogates above the rest of the basic plane.
int codePointOrder(char16_t unit)
{
    // Units from 0xE000 up move down to 0xD800 to 0xF7FF, and surrogates move up to 0xF800 to
    // 0xFFFF. So 0xFF5E becomes 0xF75E and sorts below the surrogate 0xD83D, which becomes 0xF83D.
    if (unit >= 0xD800)
        return unit >= 0xE000 ? unit - 0x800 : unit + 0x2000;
    return unit;
}

// Only A to Z are folded; accented and other letters stay case-sensitive.
char16_t foldAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit; }

// The order of two texts as their UTF-8 bytes compare, ASCII letters folded when asked: the first
// differing character decides, a prefix is smaller.
int compareTexts(QStringView a, QStringView b, bool caseInsensitive)
{
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (caseInsensitive) {
            x = foldAscii(x);
            y = foldAscii(y);
        }
        if (x != y)
            return codePointOrder(x) < codePointOrder(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

QStringView QRExpressionTree::keep(QString&& text)
{
    // A QString's characters stay where they are when the QString object itself moves.
    m_kept.append(std::move(text));
    return m_kept.back();
}

// Starts from a string node, which the early returns leave in place. The links are not touched, so
// an operand inside a finished tree can be given a new text.
void QRExpressionTree::setOperand(Node node, QStringView text)
{
    NodeData& data = m_nodes[qsizetype(node)];
    data.type = String;
    data.value = 0;
    data.text = text;
    // The emptiness test must come first, as text[0] needs a character.
    if (text.isEmpty() || !(isDigit(text[0]) || text[0] == u'-' || text[0] == u'+'))
        return;
    const Reading reading = readOperand(text);
    // A text whose digits wrapped to 0 is still the number 0 (outside the 32-bit range every
    // number is taken modulo 2^32).
    if (!reading.digits)
        return;
    data.type = Number;
    data.value = reading.value;
    // The node's text loses the base prefix, and text comparisons later use this shortened form.
    data.text = text.mid(reading.prefixLength);
}

// Views outside from, such as kept texts, stay as they are. Offsets, lengths and number values are
// carried over without reading the text again, so to must hold the same characters at the same
// offsets.
void QRExpressionTree::rebase(QStringView from, const QChar* to)
{
    const QChar* begin = from.data();
    const QChar* end = begin + from.size();
    for (NodeData& data : m_nodes) {
        const QChar* at = data.text.data();
        if (at >= begin && at < end)
            data.text = QStringView(to + (at - begin), data.text.size());
    }
}

qint32 QRExpressionTree::firstBinaryOperator(Node node) const
{
    while (node != NoNode) {
        const NodeData& data = m_nodes[qsizetype(node)];
        if (data.type == BinaryOperator)
            return data.value;
        node = data.left;
    }
    return 0;
}

// Starts with node itself and also stops at an equal code. While the parser is inside parentheses,
// that subtree has no link to the operators outside, so the climb cannot leave it.
QRExpressionTree::Node QRExpressionTree::parentWithPrecedenceLowerThan(Node node, qint32 code) const
{
    while (node != NoNode) {
        const NodeData& data = m_nodes[qsizetype(node)];
        if (firstBinaryOperator(node) >= code)
            return node;
        node = data.parent;
    }
    return NoNode;
}

// Operands answer before the error test and so keep their value even after an error. Since -1 can
// also be a proper result, the caller has to ask the frame whether computing failed.
qint32 QRExpressionTree::calculate(Node node, QRCommand& frame) const
{
    if (node == NoNode)
        return 0;
    const NodeData& data = m_nodes[qsizetype(node)];
    switch (data.type) {
    case Number:
        return data.value;
    case String:
        return qint32(data.text.size());
    default:
        break;
    }
    if (frame.hasError())
        return -1;
    // A long chain of operators recurses once per level: on a small stack it stops with an error.
    if ((++m_depth & 31) == 0 && QRStackGuard::nearLimit()) {
        --m_depth;
        frame.error(QRError::RecursionTooDeep);
        return -1;
    }
    const qint32 value = data.type == BinaryOperator ? calculateBinary(data, frame) : calculateUnary(data, frame);
    --m_depth;
    return value;
}

qint32 QRExpressionTree::calculateUnary(const NodeData& data, QRCommand& frame) const
{
    const qint32 operand = calculate(data.left, frame);
    switch (data.value) {
    case Negate:
        return wrapNeg(operand);
    case Complement:
        return ~operand;
    default:
        return operand == 0 ? 1 : 0;
    }
}

// "&&" answers its right operand unchanged and "||" answers 1 for a true left one: 2&&3 is 3, 2||3
// is 1 and 0||3 is 3. A skipped right side records no error, so 0&&1/0 is simply 0.
qint32 QRExpressionTree::calculateBinary(const NodeData& node, QRCommand& frame) const
{
    switch (node.value) {
    case LogicalAnd:
        return calculate(node.left, frame) == 0 ? 0 : calculate(node.right, frame);
    case LogicalOr:
        return calculate(node.left, frame) != 0 ? 1 : calculate(node.right, frame);
    case Divide:
    case Modulo: {
        // The divisor is computed first, so that a zero ends the operation before the left operand
        // is computed.
        const qint32 divisor = calculate(node.right, frame);
        if (divisor == 0) {
            frame.error(QRError::DivisionByZero);
            return -1;
        }
        const qint32 dividend = calculate(node.left, frame);
        return node.value == Divide ? wrapDiv(dividend, divisor) : wrapMod(dividend, divisor);
    }
    case Power: {
        const qint32 exponent = calculate(node.right, frame);
        return wrapPower(calculate(node.left, frame), exponent);
    }
    default:
        break;
    }
    // Relies on the comparison codes being contiguous, from 10 to 17; a comparison numbered
    // outside that range would reach the arithmetic below.
    if (node.value >= Greater && node.value <= ExactNotEqual)
        return compare(node, frame);
    const qint32 a = calculate(node.left, frame);
    const qint32 b = calculate(node.right, frame);
    switch (node.value) {
    case BitAnd:
        return a & b;
    case BitOr:
        return a | b;
    case ShiftRight:
        // Only the low five bits of the count are used, so a shift by 33 moves one place.
        return a >> (b & 31);
    case ShiftLeft:
        return qint32(quint32(a) << (b & 31));
    case Multiply:
        return wrapMul(a, b);
    case Add:
        return wrapAdd(a, b);
    default:
        return wrapSub(a, b);
    }
}

// A computed value is written to storage, so the caller must keep storage alive as long as the
// view. Numbers answer their text and not their value.
QStringView QRExpressionTree::comparisonText(Node node, QRCommand& frame, QString& storage) const
{
    if (node == NoNode)
        return {};
    const NodeData& data = m_nodes[qsizetype(node)];
    if (data.type == Number || data.type == String)
        return data.text;
    storage = QString::number(calculate(node, frame));
    return storage;
}

qint32 QRExpressionTree::compare(const NodeData& node, QRCommand& frame) const
{
    const auto isString = [this](Node n) { return n != NoNode && m_nodes[qsizetype(n)].type == String; };
    const bool equality = node.value == Equal || node.value == ExactEqual || node.value == NotEqual
                          || node.value == ExactNotEqual;
    // One string is enough to make equality a text comparison, but ordering needs two: abc==3
    // compares texts, while abc>2 compares the length 3 with 2 and holds.
    const bool texts = equality ? (isString(node.left) || isString(node.right))
                                : (isString(node.left) && isString(node.right));
    int order;
    if (texts) {
        QString leftStorage, rightStorage;
        const QStringView a = comparisonText(node.left, frame, leftStorage);
        const QStringView b = comparisonText(node.right, frame, rightStorage);
        const bool exact = node.value == ExactEqual || node.value == ExactNotEqual;
        // Only the exact operators respect case; ordering folds it just as plain equality does.
        order = compareTexts(a, b, !exact);
    } else {
        const qint32 a = calculate(node.left, frame);
        const qint32 b = calculate(node.right, frame);
        // Compared and not subtracted, as a difference of two 32-bit values can overflow.
        order = a < b ? -1 : (a > b ? 1 : 0);
    }
    switch (node.value) {
    case Greater:
        return order > 0;
    case Less:
        return order < 0;
    case GreaterOrEqual:
        return order >= 0;
    case LessOrEqual:
        return order <= 0;
    case Equal:
    case ExactEqual:
        return order == 0;
    default:
        return order != 0;
    }
}
