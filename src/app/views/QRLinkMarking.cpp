/*
 * Searches a copy of the text's characters and lays attributes over the addresses it finds,
 * leaving the characters as they are, so positions taken from the copy hold for the whole scan.
 */
#include "QRLinkMarking.h"

#include "TextAttributes.h"

#include <QColor>
#include <QUrl>

namespace QRLinkMarking {

bool isLinkDelimiter(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '"':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
        return true;
    default:
        return false;
    }
}

void scanForURLLinks(AttributedText& text)
{
    static const QLatin1String patterns[] = {QLatin1String("http:"), QLatin1String("https:"), QLatin1String("www."),
                                             QLatin1String("ftp:"), QLatin1String("mailto:")};
    const QString chars = text.string();
    const qsizetype length = chars.size();
    for (qsizetype from = 0; from < length;) {
        qsizetype start = -1;
        bool www = false;
        for (const QLatin1String& pattern : patterns) {
            const qsizetype at = chars.indexOf(pattern, from, Qt::CaseInsensitive);
            if (at >= 0 && (start < 0 || at < start)) {
                start = at;
                www = pattern == QLatin1String("www.");
            }
        }
        if (start < 0)
            return;
        qsizetype end = start;
        while (end < length && !isLinkDelimiter(chars[end]))
            ++end;
        QString address = chars.mid(start, end - start);
        if (www)
            address.prepend(QLatin1String("http://"));
        const QUrl url(address, QUrl::StrictMode);
        // A scheme alone is no link: "http:" has 5 characters, no more than the 4 of its scheme
        // plus the colon.
        if (url.isValid() && !url.scheme().isEmpty() && address.size() > url.scheme().size() + 1) {
            const TextRange range{start, end - start};
            text.addAttribute(TextAttributes::Link, url, range);
            text.addAttribute(TextAttributes::ForegroundColor, QColor(255, 128, 0), range);
            text.addAttribute(TextAttributes::UnderlineStyle, 1, range);
        }
        from = std::max(end, start + 1);
    }
}

} // namespace QRLinkMarking
