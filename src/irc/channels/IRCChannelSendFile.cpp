// Sending a text file to a channel, one piece per message and one message per interval.
//
// The pieces are sent from the channel's own thread by a timer that belongs to the channel, not
// by a thread of their own: nothing waits between two pieces while holding the channel, a channel
// that is freed takes its pending pieces with it, and one that is left sends nothing more.
#include "IRCChannel.h"

#include "IRCConnection.h"
#include "TextCodec.h"

#include <QFile>
#include <QThread>
#include <QTimer>

namespace {

std::atomic<qint64> s_intervalMs{IRCChannel::SendFileInterval.count()};

// The bytes of the character that starts at index: a whole UTF-8 sequence, or one byte where
// the data is not UTF-8 there (each such byte is a character of the fallback encoding).
qsizetype characterLength(QByteArrayView data, qsizetype index)
{
    const auto lead = static_cast<unsigned char>(data[index]);
    qsizetype length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length == 1 || index + length > data.size())
        return 1;
    for (qsizetype k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(data[index + k]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

// The messages a file makes: each line (CR, LF or CR LF ends one) in pieces of at most
// SendFilePieceBytes, cut between characters; an empty line is a single blank. The text ends at
// the first NUL byte; a last line without a line end is sent too.
QStringList piecesOfFile(QByteArrayView data)
{
    QStringList pieces;
    QByteArray piece;
    auto flush = [&pieces, &piece](bool blankWhenEmpty) {
        if (!piece.isEmpty())
            pieces.append(TextCodec::decodeWithFallback(piece, TextCodec::UTF8));
        else if (blankWhenEmpty)
            pieces.append(QStringLiteral(" "));
        piece.clear();
    };
    qsizetype i = 0;
    while (i < data.size() && data[i] != '\0') {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            flush(true);
            i += (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const qsizetype length = characterLength(data, i);
        if (piece.size() + length > IRCChannel::SendFilePieceBytes)
            flush(false);
        piece.append(data.sliced(i, length));
        i += length;
    }
    flush(false);
    return pieces;
}

} // namespace

void IRCChannel::setSendFileInterval(std::chrono::milliseconds interval)
{
    s_intervalMs.store(interval.count(), std::memory_order_relaxed);
}

void IRCChannel::sendFile(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, path] { sendFile(path); }, Qt::QueuedConnection);
        return;
    }
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    auto pieces = std::make_shared<QStringList>(piecesOfFile(file.readAll()));
    sendNextFilePiece(pieces);
}

void IRCChannel::sendNextFilePiece(const std::shared_ptr<QStringList>& pieces)
{
    IRCConnection* owner = connection();
    if (pieces->isEmpty() || !owner || !isJoined())
        return;
    owner->sendPRIVMSG(contextName(), pieces->takeFirst());
    if (pieces->isEmpty())
        return;
    QTimer::singleShot(std::chrono::milliseconds(s_intervalMs.load(std::memory_order_relaxed)), this,
                       [this, pieces] { sendNextFilePiece(pieces); });
}
