#pragma once
// Walks a line of IRC text from one control code to the next (bold, colour, plain, reverse,
// underline, italic, line feed, and every other control character below 0x20 but the tab, which
// the formatter drops) and reads the colour numbers after a colour code. The formatter keeps
// one and hands it every line. Not shared between threads: each user owns its scanner.

#include <QString>
#include <QStringView>

class QRMIRCStylesScanner {
public:
    QRMIRCStylesScanner() = default;
    explicit QRMIRCStylesScanner(const QString& string) { setString(string); }

    // Starts over on string (the scanner keeps a reference-counted copy; no characters copied).
    void setString(const QString& string);
    // Starts over on text, which the caller keeps alive and unchanged while it scans: the
    // formatter's line, scanned within one call, without a count taken on its string.
    void setView(QStringView text)
    {
        m_owned = QString();
        m_string = text;
        m_location = 0;
    }
    bool isAtEnd() const { return m_location >= m_string.size(); }
    qsizetype scanLocation() const { return m_location; }
    void setScanLocation(qsizetype location) { m_location = location; }

    // Moves past every character that is not a control code and hands out the text passed over
    // (empty when none), then past the code that stopped it; answers that code, 0 at the end.
    char16_t scanUpToStyleIntoString(QStringView* text);
    // One or two decimal digits at the location, moved past; -1 when there is no digit.
    int scanForegroundIndex();
    // "," followed by one or two digits, moved past; -1 without a comma, or when no digit
    // follows it (the comma then stays in the text).
    int scanBackgroundIndex();
    // Moves past the "RRGGBB[,RRGGBB]" of a hex colour code (0x04), as far as it is there.
    void skipHexColor();

    // A control character: the styles the formatter draws, the line feed, and the codes it
    // drops (0x04 hex colour, 0x11 monospace, 0x1E strike-through, a stray 0x01 ...). A tab is text.
    static bool isStyleCode(char16_t c) { return c < 0x20 && c != 0x09; }

private:
    int scanDigits();

    QString m_owned;      // the copy setString keeps
    QStringView m_string; // what is scanned
    qsizetype m_location = 0;
};
