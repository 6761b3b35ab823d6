// Script text from a hostile source: arbitrary bytes read as a script file is read, run by the
// interpreter in a channel of a session that never connects, and passed over by the skipper. Nothing
// may crash, overflow a stack or read out of range; loops are bounded by a statement budget. The
// commands that wait (SLEEP) or read files (PARSE, and EVAL, which could spell either) are left out.
#include "FakeAppServices.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRObject.h"
#include "QRScriptFile.h"
#include "QRUserParser.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness {
    IRCConnection* connection = nullptr;
    IRCChannelPtr channel;
};
Harness* s_harness = nullptr;

bool refused(const QString& script)
{
    static const char* const words[] = {"sleep", "parse", "eval"};
    for (const char* word : words)
        if (script.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static FakeAppServices services;
    QRObject::setSharedQuorInstance(&services);
    s_harness = new Harness;
    s_harness->connection = new IRCConnection({{QStringLiteral("NickName"), QStringLiteral("me")},
                                               {QStringLiteral("TextEncoding"), 4u}});
    s_harness->channel = s_harness->connection->addChannel(QStringLiteral("#fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString script = QRScriptFile::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (refused(script))
        return 0;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    QRUserParser::setStatementBudget(20000);
    {
        QRCommand frame(script, nullptr, s_harness->channel.get());
        frame.setNoErrorMessages();
        parser->parseCommand(frame);
        if (frame.hasError() && frame.errorCode() == 0)
            std::abort();
        if (frame.parserPtr() > script.size())
            std::abort();
        (void)parser->errorReportLines(frame);
    }
    {
        // The skipper must end inside the text, on any input.
        QRCommand frame(script, nullptr, nullptr);
        frame.setNoErrorMessages();
        for (;;) {
            frame.skipWhiteSpace();
            const qsizetype before = frame.parserPtr();
            if (frame.atEnd() || !parser->skipCommand(frame))
                break;
            if (frame.parserPtr() <= before || frame.parserPtr() > script.size())
                std::abort();
        }
    }
    QRUserParser::setStatementBudget(0);
    // Drop what the run showed and every variable it made, global or of the session.
    QCoreApplication::processEvents();
    parser->globalDataContainer()->clear();
    parser->connectionDataContainer(s_harness->connection)->clear();
    return 0;
}
