#include "IRCTokens.h"

#include "QuorExtension.h"

#include <QVarLengthArray>

namespace {

// Room for the tokens of nearly every line without touching the heap; 005 lines, the longest
// usual ones, hold about 16.
constexpr qsizetype inlineTokens = 32;


using Pieces = QVarLengthArray<QStringView, inlineTokens>;

// The tokens of line as views into it; false for a line without a command.
bool findPieces(QStringView line, Pieces& pieces)
{
    const qsizetype length = line.size();
    if (length == 0)
        return false;
    qsizetype position = 0;
    if (line.front() == u':') {
        const qsizetype space = QuorExtension::unitFrom(line, u' ', 1);
        if (space < 0)
            return false; // a prefix and nothing else
        pieces.append(line.sliced(1, space - 1));
        position = space + 1;
    } else {
        pieces.append(QStringView());
    }

    while (position < length) {
        if (line[position] == u':') {
            // The trailing parameter runs to the end, spaces and colons included, whether or not
            // a space follows.
            pieces.append(line.sliced(position + 1));
            break;
        }
        const qsizetype space = QuorExtension::unitFrom(line, u' ', position);
        if (space < 0) {
            pieces.append(line.sliced(position));
            break;
        }
        pieces.append(line.sliced(position, space - position));
        position = space + 1;
    }
    return pieces.size() >= 2; // ":server " holds no command either
}

// A token sharing the block of the line that piece views.
QString sharedToken(QTypedArrayData<char16_t>* block, QStringView piece)
{
    // An empty piece keeps what it was (null or empty) and needs no block.
    if (piece.isEmpty())
        return piece.toString();
    block->ref();
    return QString(QString::DataPointer(block, const_cast<char16_t*>(piece.utf16()), piece.size()));
}

} // namespace

const QString& IRCTokens::emptyToken()
{
    static const QString empty;
    return empty;
}

QString IRCTokens::part(const QString& token, QStringView piece)
{
    QTypedArrayData<char16_t>* const block = const_cast<QString&>(token).data_ptr().d_ptr();
    if (!block)
        return piece.toString();
    Q_ASSERT(piece.data() >= token.constData() && piece.data() + piece.size() <= token.constData() + token.size());
    return sharedToken(block, piece);
}

std::optional<IRCTokens> IRCTokens::tokenize(QStringView line)
{
    return split(line, [](QStringView piece) { return piece.toString(); });
}

std::optional<IRCTokens> IRCTokens::tokenize(const QString& line)
{
    // Only the block pointer is read: the line itself is not changed.
    QTypedArrayData<char16_t>* const block = const_cast<QString&>(line).data_ptr().d_ptr();
    // Text without a block of its own (a literal, raw data) is copied as the view's tokens are.
    if (!block)
        return tokenize(QStringView(line));
    return split(line, [block](QStringView piece) { return sharedToken(block, piece); });
}

bool IRCTokens::assign(const QString& line)
{
    QTypedArrayData<char16_t>* const block = const_cast<QString&>(line).data_ptr().d_ptr();
    Pieces pieces;
    clear();
    if (!findPieces(line, pieces))
        return false;
    // Room kept from the line before is used as it is (asked only when short: reserve is a call).
    if (m_tokens.capacity() < pieces.size())
        m_tokens.reserve(pieces.size());
    if (!block) {
        for (const QStringView piece : pieces)
            m_tokens.append(piece.toString());
        return true;
    }
    // Each token sharing the block holds one reference to it, as a copied string would; they are
    // taken together, one change of the count instead of one per token. The tokens are written in
    // place into the null strings the list was resized with.
    m_tokens.resize(pieces.size());
    QString* token = m_tokens.data();
    int shared = 0;
    for (const QStringView piece : pieces) {
        if (!piece.isEmpty()) {
            QString::DataPointer& data = token->data_ptr();
            data.d = block;
            data.ptr = const_cast<char16_t*>(piece.utf16());
            data.size = piece.size();
            ++shared;
        } else if (!piece.isNull()) {
            *token = piece.toString(); // empty, not null
        }
        ++token;
    }
    if (shared > 0)
        block->ref_.fetchAndAddRelaxed(shared);
    return true;
}

void IRCTokens::clear()
{
    if (m_tokens.isEmpty())
        return;
    // The references the tokens hold to one block (the line's) are given back in one step. A list
    // shared with a copy (scripts' parameters) lets go of its tokens one by one, as usual.
    if (!m_tokens.isDetached()) {
        m_tokens.clear();
        return;
    }
    QTypedArrayData<char16_t>* block = nullptr;
    int released = 0;
    for (QString& token : m_tokens) {
        QString::DataPointer& data = token.data_ptr();
        if (!data.d)
            continue;
        if (!block)
            block = data.d;
        if (data.d != block)
            continue;
        // The token lets go of the block without changing its count (the count changes below):
        // without a block it is destroyed as a string of raw data, touching nothing.
        data.d = nullptr;
        ++released;
    }
    // The last references to the block (the line itself went first) free it, as a string would.
    if (released > 0 && block->ref_.fetchAndSubOrdered(released) == released)
        QTypedArrayData<char16_t>::deallocate(block);
    m_tokens.clear();
}

template <class MakeToken>
std::optional<IRCTokens> IRCTokens::split(QStringView line, MakeToken makeToken)
{
    // The pieces are found first as views into the line, then made into tokens once each in a list
    // of exactly the right size: no growth and no scratch buffer bounded by a line length.
    Pieces pieces;
    if (!findPieces(line, pieces))
        return std::nullopt;

    // Made at its size and filled in place: no growth checks per token.
    QStringList tokens(pieces.size());
    QString* token = tokens.data();
    for (const QStringView piece : pieces)
        *token++ = makeToken(piece);
    return IRCTokens(std::move(tokens));
}
