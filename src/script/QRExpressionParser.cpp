// Parsing expressions into trees: operands, operators and precedence climbing.
#include "QRExpressionParser.h"

#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRScriptNumber.h"
#include "QRUserParser.h"
#include <array>

using namespace QRScriptChars;
using Node = QRExpressionTree::Node;

namespace {

// Turns the text of an expression into a tree, reading operands and operators in turn from the
// frame's cursor. Plain operand text is viewed in place, while substitutions, quotes and escapes
// build a new text. Each operator is linked into the tree by comparing its numeric code with those
// already there, so no operator stack is needed. Parsing stops before a closing parenthesis or at
// the end of the text. NoNode means failure and is passed up at once, without leaving the contexts
// entered on the way.
enum CharClass : quint8 { Plain = 0, Delimiter = 1, Special = 2 };

// Outside quotes a delimiter ends an operand; a special character needs more than copying.
constexpr std::array<quint8, 128> makeOperandTable()
{
    std::array<quint8, 128> table{};
    for (char c : {' ', '\t', '!', '&', ')', '*', '+', '-', '/', '<', '=', '>', '^', '|'})
        table[size_t(c)] = Delimiter;
    // The percent sign is special, not a delimiter: in "7%3" it starts a variable inside the
    // operand, whereas in "7 % 3" the blank ends the operand and the sign is read as modulo.
    for (char c : {'\0', '\n', '"', '$', '%', '@', '\\'})
        table[size_t(c)] = Special;
    return table;
}

constexpr std::array<quint8, 128> OperandTable = makeOperandTable();

// Characters from 128 up are plain; the comparison also keeps the index inside the table.
quint8 classOf(char16_t c) { return c < 128 ? OperandTable[c] : quint8(Plain); }

QString restOfText(const QRCommand& frame)
{
    return frame.commandBuffer().mid(frame.parserPtr(), frame.scanLimit() - frame.parserPtr());
}

} // namespace

void QRExpressionParser::skipBlanks()
{
    for (;;) {
        const QChar c = m_frame.current();
        if (isBlank(c)) {
            // A backslash directly before a line break continues the expression on the next line,
            // so the pair is skipped like a blank.
            m_frame.advance(1);
        } else if (c == u'\\' && m_frame.peek(1) == u'\n') {
            m_frame.advance(2);
        } else {
            return;
        }
    }
}

// Called after a node has been added, so a tree of exactly MaxNodes still passes. It records the
// error itself; the caller only has to return NoNode.
bool QRExpressionParser::tooLarge()
{
    if (m_tree.nodeCount() <= MaxNodes)
        return false;
    m_frame.error(QRError::RecursionTooDeep);
    return true;
}

Node QRExpressionParser::parseExpression()
{
    m_frame.enterContext(QStringLiteral("parseExpression"));
    Node operand = parseExprOperand();
    if (operand == QRExpressionTree::NoNode)
        return operand;
    skipBlanks();
    // The closing parenthesis is not consumed here. The parenthesis branch of parseExprOperand
    // checks for it and steps over it.
    if (m_frame.current() != u')' && !m_frame.atEnd()) {
        const Node op = parseExprOperator();
        if (op == QRExpressionTree::NoNode)
            return op;
        m_tree.setLeft(op, operand);
        operand = parseExpression_RightOperand(op);
        if (operand == QRExpressionTree::NoNode)
            return operand;
    }
    m_frame.leaveContext();
    return operand;
}

// Prefix operators are chained in a loop, outermost first, and the operand is hung under the last:
// "-!x" becomes Negate over LogicalNot over x. They take in just one operand, so in "-a * b" the
// minus covers a alone.
Node QRExpressionParser::parseExprOperand()
{
    m_frame.enterContext(QStringLiteral("parseExprOperand"));
    skipBlanks();
    Node outer = QRExpressionTree::NoNode;
    Node inner = QRExpressionTree::NoNode;
    for (;;) {
        const QChar c = m_frame.current();
        const qint32 kind = c == u'-' ? QRExpressionTree::Negate
                            : c == u'~' ? QRExpressionTree::Complement
                            : c == u'!' ? QRExpressionTree::LogicalNot
                                        : 0;
        if (kind == 0)
            break;
        const Node unary = m_tree.treeWithNodeType(QRExpressionTree::UnaryOperator, kind);
        if (inner != QRExpressionTree::NoNode)
            m_tree.setLeft(inner, unary);
        else
            outer = unary;
        inner = unary;
        m_frame.advance(1);
        skipBlanks();
        if (tooLarge())
            return QRExpressionTree::NoNode;
    }
    Node operand;
    if (m_frame.current() == u'(') {
        m_frame.advance(1);
        if (!m_frame.enterNesting())
            return QRExpressionTree::NoNode;
        operand = parseExpression();
        // Nesting is left before the result is checked, so its count stays balanced when the inner
        // expression fails.
        m_frame.leaveNesting();
        if (operand == QRExpressionTree::NoNode)
            return operand;
        if (m_frame.current() != u')') {
            m_frame.error(QRError::UnterminatedSubexpression);
            return QRExpressionTree::NoNode;
        }
        m_frame.advance(1);
    } else {
        operand = parseExprSimpleOperand();
        if (operand == QRExpressionTree::NoNode)
            return operand;
    }
    m_frame.leaveContext();
    if (inner == QRExpressionTree::NoNode)
        return operand;
    m_tree.setLeft(inner, operand);
    return outer;
}

// When a delimiter stands at the cursor the operand is empty, which yields a leaf with empty text,
// not an error.
Node QRExpressionParser::parseExprSimpleOperand()
{
    m_frame.enterContext(QStringLiteral("parseExprSimpleOperand"));
    skipBlanks();
    // Plain text is viewed where it stands in the script; only substitution, quotes and escapes
    // build a text of its own.
    const QChar* data = m_frame.ptr();
    const qsizetype start = m_frame.parserPtr();
    const qsizetype limit = m_frame.scanLimit();
    qsizetype pos = start;
    while (pos < limit && classOf(data[pos].unicode()) == Plain)
        ++pos;
    // The cursor must stand after the plain run before readOperandText continues from it, or that
    // run would be added twice.
    m_frame.setParserPtr(pos);
    QStringView text(data + start, pos - start);
    // A line break or null character merely ends the operand, so the view suffices. For abc"d e"
    // the run abc is copied first and the rest appended, giving "abcd e".
    if (pos < limit && classOf(data[pos].unicode()) == Special && data[pos] != u'\n' && data[pos] != QChar()) {
        QString built = text.toString();
        if (!readOperandText(built))
            return QRExpressionTree::NoNode;
        // The built string dies with this block, so the tree has to hold it for the view to stay
        // valid.
        text = m_tree.keep(std::move(built));
    }
    const Node node = classify(text);
    if (tooLarge())
        return QRExpressionTree::NoNode;
    m_frame.leaveContext();
    return node;
}

// Appends to text until an unquoted delimiter, a line break or the end. Quotes only switch the
// mode and may open in mid-operand; substitutions work inside them too.
bool QRExpressionParser::readOperandText(QString& text)
{
    bool quoted = false;
    for (;;) {
        const char16_t c = m_frame.currentUnicode();
        if (c == 0 || c == u'\n') {
            if (quoted)
                return m_frame.error(QRError::UnexpectedEndInString);
            return true;
        }
        if (c == u'"') {
            quoted = !quoted;
            m_frame.advance(1);
        } else if (!quoted && classOf(c) == Delimiter) {
            return true;
        } else if (c == u'$' || c == u'%') {
            if (!(c == u'$' ? m_parser.parseIdentifier(m_frame, text) : m_parser.parseVariable(m_frame, text)))
                return false;
        } else if (c == u'@' && (m_frame.peek(1) == u'$' || m_frame.peek(1) == u'%')) {
            // Only the at sign is dropped; the next round performs the substitution. Before other
            // characters it is copied.
            m_frame.advance(1);
        } else if (c == u'\\') {
            const QChar next = m_frame.peek(1);
            if (next.isNull())
                return m_frame.error(quoted ? QRError::UnexpectedEndInString : QRError::UnexpectedEndInExpression);
            // Other escaped characters are taken literally, so an escaped blank does not end the
            // operand. After a continued line the leading blanks are dropped, even inside quotes.
            m_frame.advance(2);
            if (next == u'\n')
                skipBlanks();
            else
                text += next;
        } else {
            text += QChar(c);
            m_frame.advance(1);
        }
    }
}

// Quotes are already gone here, so a quoted number counts as a number as well. A leading sign can
// only come from built text, since an unquoted minus is a delimiter. Text after the number is kept
// beside the value.
Node QRExpressionParser::classify(QStringView text)
{
    if (text.isEmpty() || !(isDigit(text[0]) || text[0] == u'-' || text[0] == u'+'))
        return m_tree.treeWithString(text);
    const QRScriptNumber::Reading reading = QRScriptNumber::readOperand(text);
    // A text whose digits wrapped to 0 is still the number 0 (outside the 32-bit range every
    // number is taken modulo 2^32).
    if (!reading.digits)
        return m_tree.treeWithString(text);
    return m_tree.treeWithString(text.mid(reading.prefixLength), reading.value);
}

// Keeps two nodes: root, which is returned, and current, the latest operator, whose right side is
// still open. A smaller code binds tighter.
Node QRExpressionParser::parseExpression_RightOperand(Node op)
{
    m_frame.enterContext(QStringLiteral("parseExpression_RightOperand"));
    Node root = op;
    Node current = op;
    for (;;) {
        const Node operand = parseExprOperand();
        if (operand == QRExpressionTree::NoNode)
            return operand;
        skipBlanks();
        if (m_frame.current() == u')' || m_frame.atEnd()) {
            m_tree.setRight(current, operand);
            m_frame.leaveContext();
            return root;
        }
        const Node next = parseExprOperator();
        if (next == QRExpressionTree::NoNode)
            return next;
        const qint32 code = m_tree.longValue(next);
        // With codes 3 and then 5 in "a op b op c", b closes the first operator, which then
        // becomes the left side of the second.
        if (m_tree.longValue(current) < code) {
            m_tree.setRight(current, operand);
            const Node holder = m_tree.parentWithPrecedenceLowerThan(current, code);
            if (holder == QRExpressionTree::NoNode) {
                m_tree.setLeft(next, root);
                root = next;
            } else {
                // The holder's right subtree must be moved under next before that link is
                // overwritten.
                m_tree.setLeft(next, m_tree.right(holder));
                m_tree.setRight(holder, next);
            }
        } else {
            m_tree.setRight(current, next);
            m_tree.setLeft(next, operand);
        }
        current = next;
    }
}

Node QRExpressionParser::parseExprOperator()
{
    m_frame.enterContext(QStringLiteral("parseExprOperator"));
    skipBlanks();
    const QChar c = m_frame.current();
    const QChar n = m_frame.peek(1);
    qint32 code = -1;
    int length = 1;
    // Two-character operators are tried first, so ">>" is not read as two signs. A single code of
    // -1 marks a sign that is no operator alone, such as "=".
    const auto pick = [&](QChar second, qint32 pair, qint32 single) {
        if (n == second) {
            code = pair;
            length = 2;
        } else {
            code = single;
        }
    };
    switch (c.unicode()) {
    case u'&': pick(u'&', QRExpressionTree::LogicalAnd, QRExpressionTree::BitAnd); break;
    case u'|': pick(u'|', QRExpressionTree::LogicalOr, QRExpressionTree::BitOr); break;
    case u'>':
        n == u'=' ? pick(u'=', QRExpressionTree::GreaterOrEqual, -1)
                  : pick(u'>', QRExpressionTree::ShiftRight, QRExpressionTree::Greater);
        break;
    case u'<':
        n == u'=' ? pick(u'=', QRExpressionTree::LessOrEqual, -1)
                  : pick(u'<', QRExpressionTree::ShiftLeft, QRExpressionTree::Less);
        break;
    case u'=':
        n == u'@' ? pick(u'@', QRExpressionTree::ExactEqual, -1) : pick(u'=', QRExpressionTree::Equal, -1);
        break;
    case u'!':
        n == u'@' ? pick(u'@', QRExpressionTree::ExactNotEqual, -1) : pick(u'=', QRExpressionTree::NotEqual, -1);
        break;
    case u'^': code = QRExpressionTree::Power; break;
    case u'*': code = QRExpressionTree::Multiply; break;
    case u'/': code = QRExpressionTree::Divide; break;
    case u'%': code = QRExpressionTree::Modulo; break;
    case u'+': code = QRExpressionTree::Add; break;
    case u'-': code = QRExpressionTree::Subtract; break;
    default: break;
    }
    // The cursor has not moved, so the error text starts at the unknown operator itself.
    if (code < 0) {
        m_frame.error(QRError::UnknownOperator, restOfText(m_frame));
        return QRExpressionTree::NoNode;
    }
    m_frame.advance(length);
    const Node node = m_tree.treeWithNodeType(QRExpressionTree::BinaryOperator, code);
    if (tooLarge())
        return QRExpressionTree::NoNode;
    m_frame.leaveContext();
    return node;
}
