// The per-thread table of expression shapes.
#include "QRExpressionCache.h"

#include "QRCommand.h"
#include "QRUserParser.h"
#include <array>
#include <memory>

namespace {

// Keeps parsed expressions per thread, so the table needs no lock. A lookup hashes text address
// and cursor to one slot, then checks the stored text; a store overwrites whatever held that slot.
// A found entry therefore stays valid only until a store on the same thread replaces it.
constexpr size_t EntryCount = 32;

thread_local std::array<std::unique_ptr<QRExpressionCache>, EntryCount> t_entries;

size_t slotFor(const QChar* textData, qsizetype start)
{
    const quintptr key = (quintptr(textData) >> 4) ^ (quintptr(start) * 2654435761u);
    return size_t(key ^ (key >> 7)) % EntryCount;
}

} // namespace

const QRExpressionCache* QRExpressionCache::find(const QRCommand& frame)
{
    const qsizetype start = frame.parserPtr();
    const QRExpressionCache* entry = t_entries[slotFor(frame.ptr(), start)].get();
    if (!entry || entry->m_textData != frame.ptr() || entry->m_start != start)
        return nullptr;
    // Bounds the comparison below: start 10 with 8 kept characters needs a limit of at least 18.
    if (start + entry->m_source.size() > frame.scanLimit())
        return nullptr;
    // The same address can later hold other text, so the characters decide.
    if (QStringView(frame.ptr() + start, entry->m_source.size()) != entry->m_source)
        return nullptr;
    return entry;
}

void QRExpressionCache::store(const QRCommand& frame, qsizetype start, const QRExpressionTree& tree,
                              QRExpressionTree::Node root, const Slots& slots)
{
    auto entry = std::make_unique<QRExpressionCache>();
    entry->m_textData = frame.ptr();
    entry->m_start = start;
    const QStringView source(frame.ptr() + start, frame.parserPtr() + 1 - start);
    entry->m_source = source.toString();
    entry->m_tree = tree;
    // Points the tree at the entry's own copy, since the frame's text may go away first.
    entry->m_tree.rebase(source, entry->m_source.constData());
    // Values belong to one run; operands are emptied before their texts are dropped.
    for (const Slot& slot : slots)
        entry->m_tree.setOperand(slot.node, {});
    entry->m_tree.forgetKeptTexts();
    entry->m_root = root;
    entry->m_slots = slots;
    t_entries[slotFor(frame.ptr(), start)] = std::move(entry);
}

QRExpressionTree::Node QRExpressionCache::instantiate(const QRUserParser& parser, const QRCommand& frame,
                                                      QRExpressionTree& tree) const
{
    tree = m_tree;
    for (const Slot& slot : m_slots) {
        const QRDataContainerPtr& store = slot.global ? parser.globalDataContainer() : frame.dataContainer();
        std::optional<QString> value = store->variableWithName(slot.name);
        // A view owns nothing, so the tree keeps the value; an unset variable gives a null view.
        tree.setOperand(slot.node, value ? tree.keep(std::move(*value)) : QStringView());
    }
    return m_root;
}
