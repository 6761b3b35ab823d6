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

// Turns the expression text at the frame's cursor into linked tree nodes by recursive descent,
// substituting variable values while it reads. parseExpression() reads an operand and an operator,
// then parseExpression_RightOperand() alternates the two and decides where each operator hangs; a
// "(" in an operand leads back to parseExpression(). The methods share the frame's cursor and the
// tree, and hand each other node indexes, with NoNode carrying a failure upwards. Operands that
// are a single scalar variable are also noted as slots, and m_cacheable turns false for good once
// an operand needs more than that.
enum CharClass : quint8 { Plain = 0, Delimiter = 1, Special = 2 };

// Outside quotes a delimiter ends an operand; a special character needs more than copying.
constexpr std::array<quint8, 128> makeOperandTable()
{
    std::array<quint8, 128> table{};
    for (char c : {' ', '\t', '!', '&', ')', '*', '+', '-', '/', '<', '=', '>', '^', '|'})
        table[size_t(c)] = Delimiter;
    // "%" is special and not a delimiter, so "7%4" hands the "%" to operand reading, while in "7 %
    // 4" or "(7)%4" the operand has already ended and parseExprOperator() sees a remainder.
    for (char c : {'\0', '\n', '"', '$', '%', '@', '\\'})
        table[size_t(c)] = Special;
    return table;
}

constexpr std::array<quint8, 128> OperandTable = makeOperandTable();

// The bound keeps the index inside the table and makes every non-ASCII unit, surrogates included,
// ordinary operand text.
quint8 classOf(char16_t c) { return c < 128 ? OperandTable[c] : quint8(Plain); }

// The name of a parsing operation on the frame's context stack. It goes there only when the
// operation fails, below the names its inner operations left, so that the stack reads as if every
// operation had pushed its name on entry and taken it off on success, without that cost for every
// operand of every expression.
class FailureContext {
public:
    FailureContext(QRCommand& frame, const QString& name)
        : m_frame(frame), m_name(name), m_mark(frame.contextStackCount())
    {
    }
    // Runs on every return path, so an early return counts as a failure unless succeeded() came
    // first. Inner contexts are destroyed before outer ones: a stack ending in
    // parseExprSimpleOperand is rewritten by the caller's context to end in parseExprOperand,
    // parseExprSimpleOperand.
    ~FailureContext()
    {
        if (m_succeeded)
            return;
        const QStringList above = m_frame.contextStack().mid(m_mark);
        m_frame.truncateContextStack(m_mark);
        m_frame.enterContext(m_name);
        for (const QString& inner : above)
            m_frame.enterContext(inner);
    }
    FailureContext(const FailureContext&) = delete;
    FailureContext& operator=(const FailureContext&) = delete;
    void succeeded() { m_succeeded = true; }

private:
    QRCommand& m_frame;
    // Only a reference: the name must outlive the context, which is why each operation passes a
    // function-local static.
    const QString& m_name;
    const qsizetype m_mark;
    bool m_succeeded = false;
};

QString restOfText(const QRCommand& frame)
{
    return frame.commandBuffer().mid(frame.parserPtr(), frame.scanLimit() - frame.parserPtr());
}

} // namespace

// Scans the raw buffer and stores the cursor once at the end. A backslash without a line feed
// after it is not a blank and stays for readOperandText() to treat as an escape.
void QRExpressionParser::skipBlanksFrom()
{
    const QChar* data = m_frame.ptr();
    const qsizetype limit = m_frame.scanLimit();
    qsizetype pos = m_frame.parserPtr();
    for (;;) {
        if (pos < limit && (data[pos] == u' ' || data[pos] == u'\t'))
            ++pos;
        else if (pos + 1 < limit && data[pos] == u'\\' && data[pos + 1] == u'\n')
            pos += 2;
        else
            break;
    }
    m_frame.setParserPtr(pos);
}

bool QRExpressionParser::recordTooLarge()
{
    m_frame.error(QRError::RecursionTooDeep);
    return true;
}

// A lone operand is its own root. Otherwise the first operator takes the operand on its left, and
// the root may become a later operator: for "2*3+4" the call starts with "*" and gets "+" back.
Node QRExpressionParser::parseExpression()
{
    static const QString name = QStringLiteral("parseExpression");
    FailureContext context(m_frame, name);
    Node operand = parseExprOperand();
    if (operand == QRExpressionTree::NoNode)
        return operand;
    skipBlanks();
    if (m_frame.current() != u')' && !m_frame.atEnd()) {
        const Node op = parseExprOperator();
        if (op == QRExpressionTree::NoNode)
            return op;
        m_tree.setLeft(op, operand);
        operand = parseExpression_RightOperand(op);
        if (operand == QRExpressionTree::NoNode)
            return operand;
    }
    context.succeeded();
    return operand;
}

// Prefixes form a chain through their left links: outer is the first one read and the node
// answered, inner the last one, which receives the operand. "-~5" becomes Negate over Complement
// over 5 and computes to 6.
Node QRExpressionParser::parseExprOperand()
{
    static const QString name = QStringLiteral("parseExprOperand");
    FailureContext context(m_frame, name);
    skipBlanks();
    Node outer = QRExpressionTree::NoNode;
    Node inner = QRExpressionTree::NoNode;
    for (;;) {
        const QChar c = m_frame.current();
        const qint32 kind = c == u'-' ? QRExpressionTree::Negate
                            : c == u'~' ? QRExpressionTree::Complement
                            : c == u'!' ? QRExpressionTree::LogicalNot
                                        : 0;
        // 0 can mean "no prefix" because the Unary codes are all negative.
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
        // Checked inside the loop, as a long run of prefixes adds nodes without ever reaching an
        // operand.
        if (tooLarge())
            return QRExpressionTree::NoNode;
    }
    Node operand;
    if (m_frame.current() == u'(') {
        m_frame.advance(1);
        if (!m_frame.enterNesting())
            return QRExpressionTree::NoNode;
        operand = parseExpression();
        // Done before the result is looked at, so that the nesting count is balanced after a
        // failed subexpression too.
        m_frame.leaveNesting();
        if (operand == QRExpressionTree::NoNode)
            return operand;
        // parseExpression() succeeds only at a ")" or at the end of the text, so anything else
        // here means that the text ran out.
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
    context.succeeded();
    if (inner == QRExpressionTree::NoNode)
        return operand;
    m_tree.setLeft(inner, operand);
    return outer;
}

// An operand without characters is not an error: it becomes an empty string node, which counts as
// 0, so "+5" computes as 0 + 5.
Node QRExpressionParser::parseExprSimpleOperand()
{
    static const QString name = QStringLiteral("parseExprSimpleOperand");
    FailureContext context(m_frame, name);
    skipBlanks();
    // Plain text is viewed where it stands in the script; only substitution, quotes and escapes
    // build a text of its own.
    const QChar* data = m_frame.ptr();
    const qsizetype start = m_frame.parserPtr();
    const qsizetype limit = m_frame.scanLimit();
    qsizetype pos = start;
    while (pos < limit && classOf(data[pos].unicode()) == Plain)
        ++pos;
    m_frame.setParserPtr(pos);
    QStringView text(data + start, pos - start);
    std::optional<QRExpressionCache::Slot> scalar;
    // A line feed or null character stops the scan but ends the operand like a delimiter, so the
    // view is enough there.
    if (pos < limit && classOf(data[pos].unicode()) == Special && data[pos] != u'\n' && data[pos] != QChar()) {
        QString built = text.isEmpty() ? QString() : text.toString(); // null: a lone value is shared, not copied
        // The order of the tests matters. appendScalar() may already have added a value and moved
        // the cursor when operandEndsAt() says no; readOperandText() then goes on from there with
        // the same text. With a = 1 and b = 2, "%a%b" reads as "12".
        if (text.isEmpty() && data[pos] == u'%' && appendScalar(built) && operandEndsAt(m_frame.parserPtr())) {
            const qsizetype nameStart = pos + 1;
            // The node does not exist yet; its index is filled in once the operand has been made.
            scalar = QRExpressionCache::Slot{QRExpressionTree::NoNode,
                                             QString(data + nameStart, m_frame.parserPtr() - nameStart),
                                             data[nameStart].isUpper()};
        } else {
            m_cacheable = false;
            if (!readOperandText(built))
                return QRExpressionTree::NoNode;
        }
        // The tree takes over the string, because the node only views its text and built ends with
        // this block.
        text = m_tree.keep(std::move(built));
    }
    // The number test runs on the substituted text, so a variable holding "-5" gives the number
    // -5, with no Negate node.
    const Node node = m_tree.treeWithOperand(text);
    if (scalar) {
        scalar->node = node;
        m_slots.append(std::move(*scalar));
    }
    if (tooLarge())
        return QRExpressionTree::NoNode;
    context.succeeded();
    return node;
}

// Continues text from the cursor to the end of the operand. Quotes may open and close in the
// middle and are dropped: a" b"c reads as "a bc". Substitution and escapes work inside quotes as
// well; only delimiters lose their meaning there.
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
        } else if (c == u'%') {
            // appendScalar() leaves the cursor on the "%" when it refuses, so parseVariable()
            // starts at the same place.
            if (!appendScalar(text) && !m_parser.parseVariable(m_frame, text))
                return false;
        } else if (c == u'$') {
            if (!m_parser.parseIdentifier(m_frame, text))
                return false;
        } else if (c == u'@' && (m_frame.peek(1) == u'$' || m_frame.peek(1) == u'%')) {
            // Only the "@" is dropped; the next round substitutes the "$" or "%" form behind it.
            // Any other "@" is copied as it is.
            m_frame.advance(1);
        } else if (c == u'\\') {
            const QChar next = m_frame.peek(1);
            if (next.isNull())
                return m_frame.error(quoted ? QRError::UnexpectedEndInString : QRError::UnexpectedEndInExpression);
            // Both characters are passed before the test, so that skipBlanks() starts behind the
            // line feed of a continued line. Any other escaped character is copied literally: "\%"
            // yields "%".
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

bool QRExpressionParser::appendScalar(QString& text)
{
    const QChar* data = m_frame.ptr();
    const qsizetype limit = m_frame.scanLimit();
    const qsizetype start = m_frame.parserPtr() + 1;
    if (start >= limit || data[start] == u':')
        return false;
    qsizetype end = start;
    while (end < limit && isVariableNameChar(data[end]))
        ++end;
    // An empty name, or a name followed by "{" or "[", is left to the general reader; nothing has
    // been changed so far.
    if (end == start || (end < limit && (data[end] == u'{' || data[end] == u'[')))
        return false;
    // The scope rule of QRUserParser::lookupDataType: a name that starts upper-case is global.
    const QRDataContainerPtr& store = data[start].isUpper() ? m_parser.globalDataContainer() : m_frame.dataContainer();
    // The raw-data string borrows the script's characters for the lookup only. A variable that is
    // not found adds nothing and still counts as read.
    if (std::optional<QString> value = store->variableWithName(QString::fromRawData(data + start, end - start)))
        text += *value;
    m_frame.setParserPtr(end);
    return true;
}

bool QRExpressionParser::operandEndsAt(qsizetype pos) const
{
    if (pos >= m_frame.scanLimit())
        return true;
    const QChar c = m_frame.ptr()[pos];
    return c.isNull() || c == u'\n' || classOf(c.unicode()) == Delimiter;
}

// Keeps current as the operator read last, with its right operand open until the next operator or
// the end shows who owns the operand just read.
Node QRExpressionParser::parseExpression_RightOperand(Node op)
{
    static const QString name = QStringLiteral("parseExpression_RightOperand");
    FailureContext context(m_frame, name);
    Node root = op;
    Node current = op;
    for (;;) {
        const Node operand = parseExprOperand();
        if (operand == QRExpressionTree::NoNode)
            return operand;
        skipBlanks();
        if (m_frame.current() == u')' || m_frame.atEnd()) {
            m_tree.setRight(current, operand);
            context.succeeded();
            return root;
        }
        const Node next = parseExprOperator();
        if (next == QRExpressionTree::NoNode)
            return next;
        const qint32 code = m_tree.longValue(next);
        // A higher next code binds more loosely, so current keeps the operand and next moves above
        // it. In "1<2*3+4", "+" climbs past "*" but stops at "<", giving 1<((2*3)+4).
        if (m_tree.longValue(current) < code) {
            m_tree.setRight(current, operand);
            const Node holder = m_tree.parentWithPrecedenceLowerThan(current, code);
            if (holder == QRExpressionTree::NoNode) {
                m_tree.setLeft(next, root);
                root = next;
            } else {
                // The holder's right subtree must be read before the next line replaces it.
                m_tree.setLeft(next, m_tree.right(holder));
                m_tree.setRight(holder, next);
            }
        } else {
            // A next operator with a lower or equal code takes the operand: "1+2*3" becomes
            // 1+(2*3), and a run of one operator groups to the right, 9-2-3 computing as 9-(2-3) =
            // 10.
            m_tree.setRight(current, next);
            m_tree.setLeft(next, operand);
        }
        current = next;
    }
}

// A code of -1 stands for "no operator", since BitAnd is 0. Two-character forms are tried before
// single ones, and a lone "=" or "!" is refused.
Node QRExpressionParser::parseExprOperator()
{
    static const QString name = QStringLiteral("parseExprOperator");
    FailureContext context(m_frame, name);
    skipBlanks();
    const QChar c = m_frame.current();
    const QChar n = m_frame.peek(1);
    qint32 code = -1;
    int length = 1;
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
    if (code < 0) {
        // The cursor has not moved yet, so the error text begins with the character that was not
        // understood.
        m_frame.error(QRError::UnknownOperator, restOfText(m_frame));
        return QRExpressionTree::NoNode;
    }
    m_frame.advance(length);
    const Node node = m_tree.treeWithNodeType(QRExpressionTree::BinaryOperator, code);
    if (tooLarge())
        return QRExpressionTree::NoNode;
    context.succeeded();
    return node;
}
