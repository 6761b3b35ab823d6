#pragma once
// One received IRC line split into tokens: index 0 the prefix without its ":" ("" when the line has
// none), 1 the command word or numeric as received, 2 onward the parameters in order, the trailing
// parameter (if any) last. Every handler reads tokens through at(), which answers "" past the end,
// so a line with fewer parameters than its handler expects reads as empty fields, never out of range.
//
// Splitting follows the client's own framing, which is looser than RFC 1459 in two places on
// purpose: two spaces in a row give an empty token between them, and a line ending in a space gets
// no empty last token. A trailing parameter written as ":" alone gives an empty last token, and a
// ":" inside a middle parameter stays part of it.
//
// The value is immutable once built and cheap to copy (an implicitly shared list).

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

class IRCTokens {
public:
    IRCTokens() = default;
    // Tokens already split, index 0 being the prefix (for replayed lines and tests).
    explicit IRCTokens(QStringList tokens) : m_tokens(std::move(tokens)) {}

    // Splits one decoded line (no CR or LF). nullopt for an empty line and for a line that holds
    // nothing but a prefix (":server" or ":server "): it has no command to dispatch. Any other line
    // gives at least two tokens. Lines of any length are split whole.
    static std::optional<IRCTokens> tokenize(QStringView line);
    // The same split of a line held in a QString: the tokens share the line's one block instead of
    // each copying its text (a received line makes one block, not one per token). A token is an
    // ordinary QString that keeps the block alive and detaches when changed; like any QString it
    // is read by its size, and its text may run on into the rest of the line's block.
    static std::optional<IRCTokens> tokenize(const QString& line);
    // The same split as tokenize(const QString&) into these tokens, in the room of their list
    // when nothing else shares it (one thread splitting line after line makes no list a line).
    // False, and no tokens, where tokenize gives nullopt.
    // The tokens take their references to the line's block in one step, and clear() gives back
    // those still held in one step.
    bool assign(const QString& line);
    // No tokens; the list keeps its room for the next assign().
    void clear();

    // Token index, or "" when the line has no such token (negative indexes included).
    const QString& at(qsizetype index) const
    {
        return index >= 0 && index < m_tokens.size() ? m_tokens.at(index) : emptyToken();
    }
    const QString& operator[](qsizetype index) const { return at(index); }

    qsizetype size() const { return m_tokens.size(); }
    bool isEmpty() const { return m_tokens.isEmpty(); }
    // The last token (the text of a message), "" when there is none.
    const QString& last() const { return at(m_tokens.size() - 1); }
    const QString& prefix() const { return at(0); }
    const QString& command() const { return at(1); }
    // A part of token (piece views token's text) as a QString sharing token's block the way the
    // tokens share the line's: no copy is made. An empty piece gives what piece.toString() gives,
    // and a token without a block of its own gives a copy.
    static QString part(const QString& token, QStringView piece);

    // All tokens, prefix first, as scripts receive them.
    const QStringList& toStringList() const { return m_tokens; }

    friend bool operator==(const IRCTokens& a, const IRCTokens& b) { return a.m_tokens == b.m_tokens; }

private:
    static const QString& emptyToken();
    template <class MakeToken>
    static std::optional<IRCTokens> split(QStringView line, MakeToken makeToken);

    QStringList m_tokens;
};
