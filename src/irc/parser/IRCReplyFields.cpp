/*
 * Scans server text by hand, from left to right, so that missing numbers become zeros and
 * oversized ones stop at the type's limit.
 */
#include "IRCReplyFields.h"

#include <climits>

namespace IRCReplyFields {

namespace {
// Accepts ASCII digits only, unlike QChar::isDigit, because the callers subtract u'0' to get the
// value.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

QString joinedFrom(const IRCTokens& tokens, qsizetype index)
{
    QString joined;
    for (qsizetype i = std::max<qsizetype>(index, 0); i < tokens.size(); ++i) {
        if (i > index)
            joined += u' ';
        joined += tokens.at(i);
    }
    return joined;
}

qint64 leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && isDigit(text.at(i)); ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined.
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QList<int> numbersIn(QStringView text, int count)
{
    QList<int> numbers;
    qsizetype i = 0;
    while (numbers.size() < count) {
        while (i < text.size() && !isDigit(text.at(i)))
            ++i;
        if (i >= text.size())
            break;
        qint64 value = 0;
        // Clamping at every digit keeps the next product within qint64: "2147483648" reads
        // 2147483647.
        for (; i < text.size() && isDigit(text.at(i)); ++i)
            value = std::min<qint64>(qint64(INT_MAX), value * 10 + (text.at(i).unicode() - u'0'));
        numbers.append(int(value));
    }
    // Callers index the result up to count without checking its size.
    while (numbers.size() < count)
        numbers.append(0);
    return numbers;
}

} // namespace IRCReplyFields
