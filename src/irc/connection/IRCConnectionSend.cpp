// The one way a line leaves a connection.
#include "IRCConnection.h"

#include "IRCConnectionWorker.h"
#include "IRCEngineServices.h"
#include "QRCFSocket.h"
#include "QRCryptEngine.h"
#include "TextCodec.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <functional>

QString IRCConnection::wireSafe(const QString& text)
{
    QString safe = text;
    safe.removeIf([](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
    return safe;
}

bool IRCConnection::sendCommand(const QString& line, bool triggerEvent)
{
    return sendLine(line, triggerEvent, QRCFSocket::SendOrder::Normal);
}

bool IRCConnection::sendRequest(const QString& line)
{
    return sendLine(line, false, QRCFSocket::SendOrder::Background);
}

bool IRCConnection::sendAnswer(const QString& line, bool triggerEvent)
{
    return sendLine(line, triggerEvent, QRCFSocket::SendOrder::Answer);
}

bool IRCConnection::sendLine(const QString& line, bool triggerEvent, QRCFSocket::SendOrder order)
{
    if (!isConnected()) {
        // The program's own line, not the user's: no nick stands before it.
        postMessage(QStringLiteral("You are not on an IRC Server!"), QString(), QRMessage::Client, nullptr, false);
        return false;
    }
    // Whatever the caller built, the line that goes out is one command: CR, LF and NUL inside it
    // cannot start a second one.
    QString wireLine = wireSafe(line);
    // Encoded here, on the caller's thread, so that text the encoding cannot carry is refused
    // to the caller instead of being dropped later on the connection's thread.
    std::optional<QByteArray> encoded = TextCodec::encode(wireLine, textEncoding());
    if (encoded && encoded->size() > MaxLineBytes - 2) {
        // A server would cut it anywhere (or drop it); cut here, between two characters.
        wireLine.truncate(fittingLength(wireLine, textEncoding(), MaxLineBytes - 2));
        encoded = TextCodec::encode(wireLine, textEncoding());
    }
    if (!encoded) {
        postMessage(QStringLiteral("The line was not sent: the text encoding %1 cannot represent it.")
                        .arg(TextCodec::nameOfEncoding(textEncoding())),
                    QString(), QRMessage::Client, this, false);
        return false;
    }
    if (triggerEvent)
        IRCEngineServices::fireEvent(QStringLiteral("OnSendRaw"), this, [&] { return QStringList{wireLine}; });
    QByteArray bytes = *encoded;
    bytes.append("\r\n", 2);
    if (onConnectionThread())
        return writeEncoded(bytes, order);
    performOnConnectionThread([this, bytes, order] { writeEncoded(bytes, order); });
    return true;
}

bool IRCConnection::sendCommandAhead(const QString& line)
{
    if (!isConnected())
        return false;
    const std::optional<QByteArray> encoded = TextCodec::encode(wireSafe(line), textEncoding());
    if (!encoded)
        return false;
    QByteArray bytes = *encoded;
    bytes.append("\r\n", 2);
    // sendData writes at once on the transport's thread, past whatever the send queue still holds;
    // after a QUIT nothing goes, as for every other line (writeEncoded).
    const auto write = [this, bytes] {
        QRCFSocket* transport = socket();
        return transport && isConnected() && !m_quitSent && transport->sendData(bytes);
    };
    if (onConnectionThread())
        return write();
    performOnConnectionThread(write);
    return true;
}

bool IRCConnection::writeEncoded(const QByteArray& bytes, QRCFSocket::SendOrder order)
{
    QRCFSocket* transport = socket();
    // The server ends the link after a QUIT: nothing is sent behind it, not even the automatic
    // requests that waited in the queue.
    if (!transport || !isConnected() || m_quitSent)
        return false;
    const bool quit = bytes.size() >= 6 && qstrnicmp(bytes.constData(), "QUIT", 4) == 0
        && (bytes.at(4) == ' ' || bytes.at(4) == '\r');
    if (quit)
        transport->dropBackgroundLines([](const QByteArray&) { return true; });
    const bool sent = transport->writeToSocket(bytes, order);
    m_quitSent = quit;
    return sent;
}

namespace {

// Whether the whole of text fits, told from its start: fits holds for no longer start once it fails
// for a shorter one, so a start of twice the most that can fit (each byte holds at most two units,
// a surrogate pair's substitute) answers for the rest of a long text, however long that is.
bool wholeFits(QStringView text, qsizetype maxBytes, const std::function<bool(qsizetype)>& fits)
{
    qsizetype probe = std::min(text.size(), 2 * (maxBytes + 1));
    for (;;) {
        if (probe == text.size())
            return fits(probe);
        if (!fits(probe))
            return false;
        probe = std::min(text.size(), 2 * probe);
    }
}

// The longest start of text that fits (fits(length) holds for it), not ending inside a surrogate
// pair; fits must hold for every shorter start too. Each unit takes at least one byte, so no more
// than maxBytes units can fit. Measures starts of at most about twice maxBytes units, so a long text
// costs in proportion to the piece, never to its own length.
qsizetype longestFitting(QStringView text, qsizetype maxBytes, const std::function<bool(qsizetype)>& fits)
{
    if (wholeFits(text, maxBytes, fits))
        return text.size();
    qsizetype low = 0;
    qsizetype high = std::min(text.size(), maxBytes + 1);
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    if (low > 0 && text.at(low - 1).isHighSurrogate())
        --low;
    return low;
}

// The start of the character as the reader sees it (a grapheme cluster: a flag's pair, an emoji
// joined of several, a letter with its marks) that holds position, so that a cut there splits none;
// position itself when no earlier start is found. rest starts on such a start (the pieces before
// it were cut this way): the pairs of flags are counted from there.
qsizetype graphemeStart(QStringView rest, qsizetype position)
{
    // A cluster is seldom longer than a few characters: what follows position a little way decides.
    const QStringView scope = rest.first(std::min(rest.size(), position + 32));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scope);
    finder.setPosition(position);
    if (finder.isAtBoundary())
        return position;
    const qsizetype start = finder.toPreviousBoundary();
    return start > 0 ? start : position;
}

} // namespace

qsizetype IRCConnection::fittingLength(QStringView text, quint32 encoding, qsizetype maxBytes)
{
    // Measured with a substitute for what the encoding cannot carry: whether the text can be sent
    // at all is not this function's question.
    return longestFitting(text, maxBytes, [&](qsizetype length) {
        return TextCodec::encodeLossy(text.first(length), encoding).size() <= maxBytes;
    });
}

qsizetype IRCConnection::relayPrefixBytes() const
{
    const QString userhost = ownUserHost();
    const qsizetype userhostBytes =
        userhost.isEmpty() ? AssumedUserBytes + 1 + AssumedHostBytes : userhost.toUtf8().size();
    // ":" nick "!" user@host " "
    return 1 + nickname().toUtf8().size() + 1 + userhostBytes + 1;
}

QStringList IRCConnection::messagePieces(const QString& head, const QString& text, const QRCryptEngine* engine,
                                         const QString& tail) const
{
    const quint32 encoding = textEncoding();
    const auto bytesOf = [encoding](const QString& part) {
        const std::optional<QByteArray> bytes = TextCodec::encode(part, encoding);
        return bytes ? bytes->size() : part.size();
    };
    // What the server relays to others must fit its own line limit too, prefix and all.
    qsizetype budget = MaxLineBytes - 2 - bytesOf(head) - bytesOf(tail) - relayPrefixBytes();
    if (budget < 16)
        budget = 16;
    // How much of rest fits: measured in the connection's encoding, or, when the piece goes out
    // encrypted, by the length of its encrypted form (each engine grows text its own way).
    const auto fitting = [&](QStringView rest) -> qsizetype {
        if (!engine)
            return fittingLength(rest, encoding, budget);
        const auto fits = [&](qsizetype length) {
            QString wire;
            return engine->encryptString(rest.first(length).toString(), wire) == QRCryptEngine::StatusSuccess
                && TextCodec::encodeLossy(wire, encoding).size() <= budget;
        };
        return longestFitting(rest, budget, fits);
    };
    // A text the engine refuses (longer than its own limit) is left whole: sending it reports why,
    // where pieces would hide it. One that it takes, it takes in every shorter piece.
    if (engine && !text.isEmpty()) {
        QString wire;
        if (engine->encryptString(text, wire) != QRCryptEngine::StatusSuccess)
            return {text};
    }
    QStringList pieces;
    QStringView rest(text);
    while (!rest.isEmpty()) {
        qsizetype length = fitting(rest);
        if (length == 0)
            length = rest.at(0).isHighSurrogate() && rest.size() > 1 ? 2 : 1;
        if (length < rest.size()) {
            // A piece ends after a blank when one is in its second half.
            const qsizetype blank = rest.first(length).lastIndexOf(u' ');
            if (blank >= length / 2)
                length = blank + 1;
            length = graphemeStart(rest, length);
        }
        pieces.append(rest.first(length).toString());
        rest = rest.sliced(length);
    }
    return pieces;
}
