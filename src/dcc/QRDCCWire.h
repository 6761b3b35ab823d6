#pragma once
// The wire grammar of DCC: the request texts carried as CTCP inside a PRIVMSG (file offers and
// receive requests, RESUME and ACCEPT, reverse sends, GET), the fields read from received
// requests (address numbers, ports, 64-bit sizes, quoted names), the names offered to peers and
// the safe names received files are stored under, and the 4-byte acknowledgements of a transfer's
// data connection. Pure functions and one small value type; any thread.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace QRDCCWire {

// The type word of a file request: base ("SEND", "RECV", "RSEND", "GET") with "S" in front when
// the data connection uses TLS, then "T" in front of that when turbo is on: TSSEND.
QString typeWord(const QString& base, bool useSSL, bool turbo);

// The name a file is offered under: the last path component with every blank made "_".
QString offeredName(const QString& path);

// "PRIVMSG <nick> :" with the request between two 0x01 bytes (no line end; the connection adds it).
QString ctcpLine(const QString& nick, const QString& request);
// The NOTICE that carries a CTCP reply to nick.
QString ctcpReplyLine(const QString& nick, const QString& reply);
// "DCC REJECT <type> <argument>": the refusal of an offer as irssi, weechat and HexChat send it
// (argument: the file name, or "chat").
QString rejectReply(const QString& type, const QString& argument);

// "DCC <type> <name> <address> <port> <size>"; the size is the real 64-bit count.
QString fileOfferRequest(const QString& type, const QString& name, quint32 address, int port, quint64 size);
// "DCC CHAT CHAT <address> <port>", "DCC SCHAT CHAT ..." over TLS.
QString chatOfferRequest(bool useSSL, quint32 address, int port);
// "DCC RESUME <name> <port> <position>" and "DCC ACCEPT <name> <port> <position>", with the
// token of a passive offer after them when there is one.
QString resumeRequest(const QString& name, int port, quint64 position, const QString& token = QString());
QString acceptRequest(const QString& name, int port, quint64 position, const QString& token = QString());
// The answer to a passive offer (one that names port 0 and a token): the offer sent back with the
// address and port this side listens on, the size and the peer's token, "DCC SEND <name> <address>
// <port> <size> <token>" (type: the offer's own word). The name goes back as the peer sent it,
// quoted when it holds a blank.
QString passiveReply(const QString& type, const QString& name, quint32 address, int port, quint64 size,
                     const QString& token);
// "DCC <type> <name> <size>" (reverse send).
QString reverseSendRequest(const QString& type, const QString& name, quint64 size);
// "DCC <type> <name>[ <size>]" (get): only the last path component, quoted when it has a blank.
QString getRequest(const QString& type, const QString& path, std::optional<qint64> size);

// A received field without the characters (, ) and " at either end.
QString trimmedField(const QString& field);
// An address field (decimal, the first octet most significant) as dotted text: read as a number,
// clamped to 0 .. 4294967295; text that is no number gives 0.0.0.0.
QString addressFromField(const QString& field);
// A size or position field: a decimal count, taken exactly up to 2^64-1 (larger counts are
// clamped there), a number in another notation is clamped to 0 and above; nullopt for text that
// is no number.
std::optional<quint64> sizeFromField(const QString& field);
// A port field: its integer value, 0 for text that is no number or is out of range.
int portFromField(const QString& field);
// A port a peer may be contacted on: a decimal number from 1024 to 65535, nothing else.
std::optional<int> contactPort(const QString& field);
// The token of a passive offer: a decimal number of at most 20 digits, as irssi and HexChat send.
bool isPassiveToken(const QString& field);

// The plain base name a received file is stored under, whatever the peer offered: the text after
// the last "/" or "\", without control characters and invisible format characters (withoutHidden),
// without leading "." or "-" and without trailing blanks or dots; "dccrecvfilename" when nothing
// is left. At most 255 bytes in UTF-8.
QString safeFileName(const QString& offered);
// name without the characters that do not show as themselves: control characters, line and
// paragraph separators, and every format character (Unicode category Cf: the bidirectional
// controls U+202A-U+202E, U+2066-U+2069, U+200E, U+200F and U+061C, the zero-width ones, soft
// hyphens, tags), which could make a name read as another or turn the text around it.
QString withoutHidden(const QString& name);
// A file name as a line, a row or a question shows it: without hidden characters (withoutHidden)
// and, when it holds anything but printable ASCII, set apart as a bidirectional isolate (U+2068
// ... U+2069), so that right-to-left letters in it never reorder the text around it.
QString shownName(const QString& name);
// name cut to at most maxCharacters characters (the end kept, for its extension) with "..." (one
// character, U+2026) where the middle was; unchanged when it is short enough.
QString elidedName(const QString& name, int maxCharacters);
// Whether two file names name the same offered file: equal ignoring case, also when one side has
// "_" where the other has a blank (names are offered with blanks made "_").
bool sameOfferedName(const QString& a, const QString& b);

// The acknowledgement of a total: its low 32 bits, big-endian.
QByteArray ackBytes(quint64 total);
// The same four bytes, written into out.
void writeAck(quint64 total, char out[4]);
// Whether an acknowledgement counts position (acknowledgements carry the low 32 bits).
inline bool ackMatches(quint32 ack, quint64 position) { return ack == quint32(position); }

// Reads acknowledgements from the bytes of a data connection as they arrive, in any pieces: an
// acknowledgement cut across reads is completed by the next one.
class AckReader {
public:
    // The newest acknowledgement completed by these bytes, or nullopt when none was.
    std::optional<quint32> feed(const char* bytes, qsizetype length);
    // Bytes of an unfinished acknowledgement waiting for the rest.
    int pending() const { return m_filled; }

private:
    unsigned char m_partial[4] = {};
    int m_filled = 0;
};

} // namespace QRDCCWire
