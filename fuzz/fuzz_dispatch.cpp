// Received lines from a hostile server dispatched into a connection: arbitrary bytes decoded the
// way a connection decodes them, tokenized, and run through the dispatcher with script handlers
// that see every event (and halt some) and real channels that wait for the engine's own requests.
// Nothing may crash, read out of range, or leave the halted flag set for the next line.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "QRAppServices.h"
#include "QRObject.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzAppServices : public QRAppServices {
public:
    QRUserParser* userParser() const override { return nullptr; }
    void beep() override {}
    void removeSpinningCellForItem(const QString&) override {}
    void toggleContext(QRContext*) override {}
    void playSoundForType(const QString&) override {}
    bool playSystemSound(const QString&) override { return false; }
};

// Handlers for every event; the first byte of the input decides which of them halt.
class FuzzScriptEvents : public IRCScriptEvents {
public:
    bool checkIfTriggeringEventForType(const QString&) const override { return true; }
    bool doEventForType(const QString&, QRContext*, const QStringList& params) override
    {
        if (params.isEmpty())
            std::abort();
        return haltRaw;
    }
    bool checkIfTriggeringRawEventForType(const QString&) const override { return true; }
    bool doRawEventForType(const QString& numeric, QRContext*, const QStringList& params) override
    {
        if (params.size() < 2 || params.at(1) != numeric)
            std::abort();
        return haltNumeric;
    }
    bool parseCommandBuffer(const QString&, QRContext*, const QStringList&) override { return true; }
    bool haltRaw = false;
    bool haltNumeric = false;
};

struct Harness {
    FuzzAppServices services;
    FuzzScriptEvents events;
    IRCConnection* connection = nullptr;
    IRCParser* parser = nullptr;
};

Harness* s_harness = nullptr;

// Every input meets the same fresh session, so a finding reproduces from its input alone: a
// connection with channels that wait for the replies to their own requests (a new channel waits
// for its names and modes, the others for their WHO and their lists).
void startSession()
{
    s_harness->connection = new IRCConnection({{QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
                                               {QStringLiteral("NickName"), QStringLiteral("me")},
                                               {QStringLiteral("TextEncoding"), 4u}});
    s_harness->parser = new IRCParser(s_harness->connection);
    IRCConnection* connection = s_harness->connection;
    connection->addChannel(QStringLiteral("#w"));
    connection->addChannel(QStringLiteral("#wa"))->beginWaitForUsersInfo();
    const IRCChannelPtr lists = connection->addChannel(QStringLiteral("#wb"));
    lists->setWaitForBanExceptions(true);
    lists->setWaitForInviteList(true);
}

// Everything the input made is freed before it ends (channels go on the main thread's next turn),
// so the leak check sees an input's allocations balanced by its frees.
void endSession()
{
    delete s_harness->parser;
    s_harness->parser = nullptr;
    delete s_harness->connection;
    s_harness->connection = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    s_harness = new Harness;
    QRObject::setSharedQuorInstance(&s_harness->services);
    IRCEngineServices::setScriptEvents(&s_harness->events);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    startSession();
    s_harness->events.haltRaw = data[0] & 1;
    s_harness->events.haltNumeric = data[0] & 2;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The received line as the transport hands it over: no CR or LF inside.
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    for (const QByteArray& line : lines) {
        s_harness->parser->processMessage(TextCodec::decodeWithFallback(line, TextCodec::UTF8));
        if (s_harness->events.haltRaw == false && s_harness->events.haltNumeric == false
            && s_harness->parser->haltedMessage())
            std::abort();
    }
    QCoreApplication::processEvents();
    endSession();
    return 0;
}
