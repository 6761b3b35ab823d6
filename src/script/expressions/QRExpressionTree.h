#pragma once
// The tree of one script expression: number and string operands, binary operators (whose code is
// also their precedence: a lower code binds more tightly) and unary operators, and its
// computation on 32-bit integers that wrap. The nodes live in the tree and are named by their
// index; operand texts are views into the script text or into strings the tree keeps. Built and
// computed by one frame's thread.
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

class QRCommand;

class QRExpressionTree {
public:
    using Node = int;
    static constexpr Node NoNode = -1;

    enum NodeType : qint32 { Number = 0, String = 1, BinaryOperator = 2, UnaryOperator = 3 };
    enum Unary : qint32 { Negate = -1, Complement = -2, LogicalNot = -3 };
    enum Operator : qint32 {
        BitAnd = 0,
        BitOr = 1,
        ShiftRight = 2,
        ShiftLeft = 3,
        Power = 4,
        Multiply = 5,
        Divide = 6,
        Modulo = 7,
        Add = 8,
        Subtract = 9,
        Greater = 10,
        Less = 11,
        Equal = 12,
        ExactEqual = 13,
        GreaterOrEqual = 14,
        LessOrEqual = 15,
        NotEqual = 16,
        ExactNotEqual = 17,
        LogicalAnd = 18,
        LogicalOr = 19,
    };

    QRExpressionTree() = default;

    // --- Making nodes ----------------------------------------------------------------------------
    // An operator node: BinaryOperator with its Operator code, or UnaryOperator with a Unary value.
    Node treeWithNodeType(NodeType type, qint32 value) { return add(type, value, {}); }
    // A string node; the view must outlive the tree (the script text does).
    Node treeWithString(QStringView text) { return add(String, 0, text); }
    // A number node with its text (without a base prefix) and value.
    Node treeWithString(QStringView text, qint32 value) { return add(Number, value, text); }
    // An operand node of text: a number when it reads as one (a base prefix and its digits, else a
    // sign and decimal digits), else a string.
    Node treeWithOperand(QStringView text)
    {
        const Node node = add(String, 0, text);
        setOperand(node, text);
        return node;
    }
    // Makes node the operand node of text.
    void setOperand(Node node, QStringView text);
    // Views into from (the texts of plain operands) view the same place of to afterwards.
    void rebase(QStringView from, const QChar* to);
    // Keeps text in the tree; the answer views it for as long as the tree lives.
    QStringView keep(QString&& text);
    // Lets go of the kept texts; nodes that viewed them must be given other texts.
    void forgetKeptTexts() { m_kept.clear(); }

    // --- Links -----------------------------------------------------------------------------------
    // Stores child as the left (right) operand of node and makes node its parent.
    void setLeft(Node node, Node child)
    {
        m_nodes[qsizetype(node)].left = child;
        if (child != NoNode)
            m_nodes[qsizetype(child)].parent = node;
    }
    void setRight(Node node, Node child)
    {
        m_nodes[qsizetype(node)].right = child;
        if (child != NoNode)
            m_nodes[qsizetype(child)].parent = node;
    }

    // --- Fields ----------------------------------------------------------------------------------
    NodeType type(Node node) const { return NodeType(m_nodes[qsizetype(node)].type); }
    qint32 longValue(Node node) const { return m_nodes[qsizetype(node)].value; }
    QStringView stringValue(Node node) const { return m_nodes[qsizetype(node)].text; }
    Node left(Node node) const { return m_nodes[qsizetype(node)].left; }
    Node right(Node node) const { return m_nodes[qsizetype(node)].right; }
    Node parent(Node node) const { return m_nodes[qsizetype(node)].parent; }
    qsizetype nodeCount() const { return qsizetype(m_nodes.size()); }

    // A binary node's own code; any other node answers its left operand's; a leaf answers 0.
    qint32 firstBinaryOperator(Node node) const;
    // node when its code is at least code, else the same question put to its parent; NoNode at
    // the root.
    Node parentWithPrecedenceLowerThan(Node node, qint32 code) const;

    // --- Computing -------------------------------------------------------------------------------
    // The value of node. A string counts as its length in UTF-16 code units. Division or remainder
    // by zero records error 15 in frame and yields -1; once frame holds an error, every operator
    // node yields -1 without computing.
    qint32 calculate(Node node, QRCommand& frame) const;

private:
    struct NodeData {
        NodeData() = default;
        NodeData(qint32 type, qint32 value, QStringView text) : type(type), value(value), text(text) {}
        qint32 type = Number;
        qint32 value = 0;
        Node left = NoNode;
        Node right = NoNode;
        Node parent = NoNode;
        QStringView text;
    };

    Node add(qint32 type, qint32 value, QStringView text)
    {
        m_nodes.emplace_back(type, value, text);
        return Node(m_nodes.size() - 1);
    }
    qint32 calculateBinary(const NodeData& node, QRCommand& frame) const;
    qint32 calculateUnary(const NodeData& node, QRCommand& frame) const;
    qint32 compare(const NodeData& node, QRCommand& frame) const;
    // The text a node stands for in a text comparison: an operand's text, else its value.
    QStringView comparisonText(Node node, QRCommand& frame, QString& storage) const;

    // Inline room for the nodes and texts of a typical condition: no allocation for those.
    QVarLengthArray<NodeData, 64> m_nodes;
    QVarLengthArray<QString, 16> m_kept;
    mutable int m_depth = 0; // operator levels being computed
};
