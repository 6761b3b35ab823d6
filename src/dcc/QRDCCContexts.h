#pragma once
// How the DCC controller makes the transfers and chats it runs (QRDCCController.cpp and
// QRDCCControllerOffers.cpp): they are contexts, made on any thread and destroyed on the main
// thread, and the side of an offer this program answers is filled in from its IRC connection.
#include "IRCConnection.h"
#include "QRDCCController.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>

namespace QRDCCContexts {

// Transfers and chats are contexts: they live on the main thread and are destroyed there.
template <typename Context>
std::shared_ptr<Context> make(int port, bool useSSL)
{
    Context* context = new Context(port, useSSL);
    if (QThread::currentThread() != qApp->thread())
        context->moveToThread(qApp->thread());
    return std::shared_ptr<Context>(context, [](Context* object) {
        if (QThread::currentThread() == qApp->thread())
            delete object;
        else
            object->deleteLater();
    });
}

// The own side of a transfer or chat that answers an offer on connection, and the peer's nick.
template <typename Context>
void setOwnSide(Context& context, IRCConnection* connection, const QString& nick)
{
    context.setIRCConnection(connection);
    context.setNickname(connection->nickname());
    context.setIPAddress(QRDCCController::ownAddress(connection));
    context.setRemoteNickname(nick);
}

} // namespace QRDCCContexts
