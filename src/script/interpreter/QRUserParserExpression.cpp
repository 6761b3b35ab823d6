// The interpreter's expressions: "$( ... )", and the conditions of IF, WHILE and FOR. The tree is
// built by QRExpressionParser (operands substituted while it reads them) and then computed.
#include "QRCommand.h"
#include "QRError.h"
#include "QRExpressionCache.h"
#include "QRExpressionParser.h"
#include "QRUserParser.h"

namespace {

// Computes the tree and steps past the ")" (or the end of a FOR condition).
bool compute(QRCommand& frame, const QRExpressionTree& tree, QRExpressionTree::Node root, qint32& result)
{
    result = tree.calculate(root, frame);
    frame.advance(1);
    if (frame.hasError())
        return false;
    return frame.leaveContext();
}

} // namespace

bool QRUserParser::evaluateExpression(QRCommand& frame, qint32& result, bool strict)
{
    frame.enterContext(QStringLiteral("evaluateExpression"));
    QRExpressionTree tree;
    if (strict) {
        // The same text parsed before: only its variables are read again.
        if (const QRExpressionCache* shape = QRExpressionCache::find(frame)) {
            const QRExpressionTree::Node root = shape->instantiate(*this, frame, tree);
            frame.advance(shape->length());
            return compute(frame, tree, root, result);
        }
    }
    const qsizetype start = frame.parserPtr();
    QRExpressionParser expression(*this, frame, tree);
    const QRExpressionTree::Node root = expression.parseExpression();
    if (root == QRExpressionTree::NoNode)
        return false;
    if (strict) {
        if (frame.current() != u')')
            return frame.error(QRError::UnterminatedExpression,
                               frame.commandBuffer().mid(frame.parserPtr(), frame.scanLimit() - frame.parserPtr()));
        if (expression.cacheable())
            QRExpressionCache::store(frame, start, tree, root, expression.scalarOperands());
    } else if (!frame.atEnd()) {
        frame.warning(QStringLiteral("Unmatched parenthesis in expression body: ignoring trailing garbage"));
    }
    return compute(frame, tree, root, result);
}
