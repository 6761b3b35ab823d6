#pragma once
// Shapes of expressions that run again and again (loop conditions, handlers, aliases): for an
// expression whose operands are all plain text or single scalar variables ("%count"), the parsed
// tree is kept with the places where the variables go, so evaluating the same text again only
// reads the variables and computes. Each thread has its own small table (thread_local); an entry
// answers only for the same text at the same place, compared character by character.
#include "QRExpressionTree.h"
#include <QVarLengthArray>

class QRCommand;
class QRUserParser;

class QRExpressionCache {
public:
    // A variable operand: its node and where its value comes from.
    struct Slot {
        QRExpressionTree::Node node;
        QString name;
        bool global; // the global store, else the frame's locals
    };
    using Slots = QVarLengthArray<Slot, 16>;

    // The shape kept for the expression at the frame's cursor, or null.
    static const QRExpressionCache* find(const QRCommand& frame);
    // Keeps the shape of the expression that starts at start and ends with the ")" before the
    // frame's cursor; tree and root as parsed, slots its variable operands.
    static void store(const QRCommand& frame, qsizetype start, const QRExpressionTree& tree,
                      QRExpressionTree::Node root, const Slots& slots);

    // Fills tree with this shape and the variables' current values; the root.
    QRExpressionTree::Node instantiate(const QRUserParser& parser, const QRCommand& frame,
                                       QRExpressionTree& tree) const;
    // Characters from the expression's start to its closing ")" (not included).
    qsizetype length() const { return m_source.size() - 1; }

private:
    const QChar* m_textData = nullptr; // the frame text it was parsed from (a hint, never read)
    qsizetype m_start = -1;
    QString m_source; // the expression's text with its closing ")"
    QRExpressionTree m_tree;
    QRExpressionTree::Node m_root = QRExpressionTree::NoNode;
    Slots m_slots;
};
