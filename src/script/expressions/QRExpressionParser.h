#pragma once
// Builds the tree of one expression from the running frame's text at its cursor: operands (with
// their "$" and "%" forms substituted while they are read), unary prefixes, parenthesised
// subexpressions and binary operators placed by precedence climbing. A failed operation leaves its
// name on the frame's context stack (outermost first), a successful one leaves none. The frame's
// thread.
#include "QRCommand.h"
#include "QRExpressionCache.h"
#include "QRExpressionTree.h"

class QRUserParser;

class QRExpressionParser {
public:
    // An expression of more nodes than this stops with "Recursion to deep": computing the tree
    // recurses once per level, and the text of a script is not to exhaust a thread's stack.
    static constexpr qsizetype MaxNodes = 4096;

    QRExpressionParser(QRUserParser& parser, QRCommand& frame, QRExpressionTree& tree)
        : m_parser(parser), m_frame(frame), m_tree(tree)
    {
    }

    // Each answers the node read, or NoNode with an error recorded in the frame.
    // The expression up to a ")" (not consumed) or the end of the text.
    QRExpressionTree::Node parseExpression();
    // Unary prefixes, then a parenthesised subexpression or a simple operand.
    QRExpressionTree::Node parseExprOperand();
    // A number or string operand.
    QRExpressionTree::Node parseExprSimpleOperand();
    // The rest of an expression whose first operator (with its left operand) is op; the root.
    QRExpressionTree::Node parseExpression_RightOperand(QRExpressionTree::Node op);
    // A binary operator.
    QRExpressionTree::Node parseExprOperator();

    // Blanks and tabs, and a backslash before a line feed with the blanks after it.
    void skipBlanks()
    {
        const QChar c = m_frame.current();
        if (c == u' ' || c == u'\t' || c == u'\\')
            skipBlanksFrom();
    }

private:
    void skipBlanksFrom();
    bool tooLarge()
    {
        if (m_tree.nodeCount() <= MaxNodes)
            return false;
        return recordTooLarge();
    }
    bool recordTooLarge();
    // Reads the operand text that needs substitution, quotes or escapes into text.
    bool readOperandText(QString& text);
    // A plain scalar "%name" (frame locals or globals) appended to text without the general
    // variable reader's bookkeeping: the hot path of conditions. False, with the cursor left on
    // the "%", for every other form.
    bool appendScalar(QString& text);
    // True when an operand ends at pos (a delimiter, a line feed or the end of the text).
    bool operandEndsAt(qsizetype pos) const;

public:
    // Whether every operand so far was plain text or a single scalar variable, and those variables:
    // what QRExpressionCache needs to keep the expression's shape.
    bool cacheable() const { return m_cacheable; }
    const QRExpressionCache::Slots& scalarOperands() const { return m_slots; }

private:
    QRUserParser& m_parser;
    QRCommand& m_frame;
    QRExpressionTree& m_tree;
    bool m_cacheable = true;
    QRExpressionCache::Slots m_slots;
};
