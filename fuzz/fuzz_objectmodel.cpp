// Object paths and selectors from a hostile caller (any program on the session bus, or a user
// script): the input is a path of element keys and selectors, one a line, whose last line is the
// key asked. It is resolved, read and counted over a registry with lists of every size that
// matters: no queries, no ignores and no channels on one connection; one channel, one user, one
// ignore entry and one notify entry on the other; a plain context between them. Nothing may crash,
// overflow a stack or read out of range, and an answer of nothing always says why.
#include "FakeAppServices.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QRObject.h"
#include "QRScriptObjectModel.h"
#include "QuorConnectionController.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness {
    QTemporaryDir home;
    QuorConnectionController* registry = nullptr;
    IRCConnection* full = nullptr;
    IRCConnection* bare = nullptr;
    IRCChannelPtr channel;
};
Harness* s_harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    s_harness = new Harness;
    // The notify list is kept in the data folder: a folder of the run's own.
    qputenv("XDG_DATA_HOME", s_harness->home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", s_harness->home.filePath(QStringLiteral("config")).toUtf8());
    static QCoreApplication app(*argc, *argv);
    static FakeAppServices services;
    QRObject::setSharedQuorInstance(&services);
    s_harness->registry = QuorConnectionController::sharedConnectionController();
    s_harness->full = new IRCConnection({{QStringLiteral("ConnectionName"), QStringLiteral("full")},
                                         {QStringLiteral("NickName"), QStringLiteral("me")}});
    s_harness->registry->addContext(s_harness->full);
    s_harness->channel = s_harness->full->addChannel(QStringLiteral("#fuzz"));
    s_harness->channel->addUser(QStringLiteral("@op"));
    s_harness->full->ignoreManager()->addIgnore(QStringLiteral("pest!*@*"), 0x21, 0);
    s_harness->registry->addRawContextWithName(QStringLiteral("plain"));
    s_harness->bare = new IRCConnection({{QStringLiteral("ConnectionName"), QStringLiteral("bare")},
                                         {QStringLiteral("NickName"), QStringLiteral("me")}});
    s_harness->registry->addContext(s_harness->bare);
    QRNotifyList::sharedNotifyList()->addNotifyWithNick(QStringLiteral("pal"));
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList path = text.split(QLatin1Char('\n'));
    const QString key = path.takeLast();
    const QRScriptObjectModel model;
    QString error;
    if (!model.resolve(path, &error) && error.isEmpty())
        std::abort();
    error.clear();
    if (!model.value(path, key, &error) && error.isEmpty())
        std::abort();
    error.clear();
    if (!model.count(path, key, &error) && error.isEmpty())
        std::abort();
    return 0;
}
