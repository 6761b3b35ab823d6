#pragma once
// The client's base64 codecs (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks). Two
// decoders with different rules: a lenient one for text typed into scripts, a strict one for
// data the client wrote itself.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace QuorExtension {

// The standard base64 text of data, padded to a multiple of four; empty data gives "".
QByteArray encodeBase64(QByteArrayView data);

// Lenient decoding, group by group. Bytes outside the alphabet (line feeds, "=", spaces) are
// skipped between groups, and bytes other than a line feed or "=" are skipped inside a group.
// A group needs two characters; "=" in its third or fourth place ends the data after one or
// two bytes of it, as does the end of the input. A line feed or "=" in the second place, or a
// line feed in the third or fourth, gives nullopt. Reads never go past text.
std::optional<QByteArray> decodeBase64(QByteArrayView text);

// encodeBase64 followed by one zero byte, which is part of the answer (for C-string callers).
QByteArray encodeToBase64(QByteArrayView data);

// Strict decoding: a non-zero multiple of four characters, all of the alphabet except "=" or
// "==" closing the last group; anything else gives nullopt.
std::optional<QByteArray> decodeFromBase64(QByteArrayView text);

} // namespace QuorExtension
