#pragma once
// Marks the web, FTP and mail addresses of a styled text (a topic, a line) as links: each gets
// the link attribute (its URL), an orange foreground and an underline. Any thread; no state.

#include "AttributedText.h"

namespace QRLinkMarking {

// The characters that end an address.
bool isLinkDelimiter(QChar c);
// Marks every address in text, searching from the start: the earliest of "http:", "https:",
// "www.", "ftp:" and "mailto:" (in any case) starts an address, which runs to the next
// delimiter; a "www." address links to "http://" in front of it; a text that makes no valid URL
// stays unmarked. The search goes on after each address.
void scanForURLLinks(AttributedText& text);

} // namespace QRLinkMarking
