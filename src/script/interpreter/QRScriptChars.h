#pragma once
// Character classes of the script language's scanners: the stop tables of the argument readers
// and the name characters. Pure functions, any thread.
#include <QChar>
#include <array>

namespace QRScriptChars {

// The characters at which an argument reader stops copying (all others are copied in runs).
enum class Table { Command, FunctionParameter };

constexpr std::array<bool, 128> makeTable(Table table)
{
    std::array<bool, 128> marks{};
    for (char c : {'\0', '\t', '\n', ' ', '"', '$', '%', '@', '\\'})
        marks[size_t(c)] = true;
    if (table == Table::Command) {
        marks[size_t(';')] = true;
        marks[size_t('}')] = true;
    } else {
        for (char c : {'(', ')', ','})
            marks[size_t(c)] = true;
    }
    return marks;
}

inline constexpr std::array<bool, 128> CommandMarks = makeTable(Table::Command);
inline constexpr std::array<bool, 128> ParameterMarks = makeTable(Table::FunctionParameter);

inline bool isMarked(const std::array<bool, 128>& table, QChar c)
{
    return c.unicode() < 128 && table[c.unicode()];
}

inline bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Letters and digits as Unicode classes them, plus "_": command words and function names.
inline bool isWordChar(QChar c)
{
    if (c.unicode() < 128) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    }
    return c.isLetterOrNumber();
}

// Variable names also take ".".
inline bool isVariableNameChar(QChar c) { return isWordChar(c) || c == u'.'; }

inline bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

} // namespace QRScriptChars
