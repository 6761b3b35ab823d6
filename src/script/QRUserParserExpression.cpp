// The interpreter's expressions: "$( ... )", and the conditions of IF, WHILE and FOR. The tree is
// built by QRExpressionParser (operands substituted while it reads them) and then computed.
#include "QRCommand.h"
#include "QRError.h"
#include "QRExpressionParser.h"
#include "QRUserParser.h"

bool QRUserParser::evaluateExpression(QRCommand& frame, qint32& result, bool strict)
{
    frame.enterContext(QStringLiteral("evaluateExpression"));
    QRExpressionTree tree;
    QRExpressionParser expression(*this, frame, tree);
    const QRExpressionTree::Node root = expression.parseExpression();
    if (root == QRExpressionTree::NoNode)
        return false;
    if (strict) {
        if (frame.current() != u')')
            return frame.error(QRError::UnterminatedExpression,
                               frame.commandBuffer().mid(frame.parserPtr(), frame.scanLimit() - frame.parserPtr()));
    } else if (!frame.atEnd()) {
        frame.warning(QStringLiteral("Unmatched parenthesis in expression body: ignoring trailing garbage"));
    }
    result = tree.calculate(root, frame);
    frame.advance(1);
    if (frame.hasError())
        return false;
    return frame.leaveContext();
}
