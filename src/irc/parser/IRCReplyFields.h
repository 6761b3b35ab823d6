#pragma once
// Reading the fields of a server reply the way its handlers show them: the trailing text when the
// reply has one, runs of parameters joined, whole numbers read from the start of a field or found
// in a sentence, and the fixed-width columns of the WHO and WHOWAS lines. Every reader takes a
// short or malformed reply as empty fields and zeros, never reading past the tokens.

#include "IRCTokens.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace IRCReplyFields {

// The last token when the reply has more tokens than index + 1 (so the last one is not a field
// read by position, like the own nick of a reply cut short); "" otherwise.
inline const QString& lastAfter(const IRCTokens& tokens, qsizetype index)
{
    static const QString empty;
    return tokens.size() > index + 1 ? tokens.last() : empty;
}

// Tokens from index to the end joined by single spaces; "" when there are none.
QString joinedFrom(const IRCTokens& tokens, qsizetype index);

// The whole number at the start of text (leading blanks and a sign allowed), as C's strtoll reads
// it but saturating instead of overflowing; 0 when the text does not begin with one.
qint64 leadingNumber(QStringView text);

// The first count numbers in text: each skips a run of characters that are not decimal digits,
// then reads the digits there. A number the text does not reach reads 0; each saturates at
// INT_MAX.
QList<int> numbersIn(QStringView text, int count);

// text padded with spaces to width, or cut to it.
inline QString column(const QString& text, int width)
{
    return text.leftJustified(width, u' ', true);
}

} // namespace IRCReplyFields
