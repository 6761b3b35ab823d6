#pragma once
// The control-coded line the text benchmarks share.
#include <QString>

// About 200 characters with bold, underline, reverse, colours with and without background, and
// plain text, as a busy channel sends them.
inline QString benchStyledLine()
{
    QString line = QStringLiteral(
        "\x02" "<Operator>\x02 \x03" "04,01Server notice:\x03 the \x1F" "scheduled maintenance\x1F"
        " of \x03" "12irc.example.net\x0F starts at \x02" "03:00 UTC\x02; expect \x03" "07" "lag\x03"
        " and \x16reconnects\x16, see \x1F\x03" "10https://status.example.net/\x0F for details.");
    while (line.size() < 200)
        line += QStringLiteral(" \x03" "3ok\x03");
    return line;
}
