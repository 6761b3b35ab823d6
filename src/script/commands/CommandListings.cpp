// The listings of EXTPROC, IGNORE and NOTIFY without arguments, shown by the list displays.
#include "CommandListings.h"
#include "IRCConnection.h"
#include "QRListDisplays.h"
#include "QRNotify.h"
#include "QRNotifyList.h"
#include "QRProcess.h"
#include "QRProcessController.h"
#include "QRUserParser.h"

#include <QPointer>

void CommandListings::showProcessList(QRUserParser& parser, QRContext* context)
{
    if (!QRProcessController::isAllocated()) {
        QRListDisplays(parser).showProcessList({}, context);
        return;
    }
    // The processes live on the controller's thread: their rows are read there, and the lines are
    // shown from there too (they are queued for display either way).
    QRProcessController* controller = QRProcessController::shared();
    QPointer<QRContext> target(context);
    const bool hadContext = context != nullptr;
    QMetaObject::invokeMethod(controller, [&parser, controller, target, hadContext] {
        if (hadContext && !target)
            return;
        QList<QRListDisplays::ProcessRow> rows;
        for (const QRProcess* process : controller->processes())
            rows.append({process->processId(), process->processName(), process->launchPath()});
        QRListDisplays(parser).showProcessList(rows, target.data());
    });
}

void CommandListings::showIgnoreList(QRUserParser& parser, IRCConnection*, QRContext* context)
{
    QRListDisplays(parser).showIgnoranceList({}, context);
}

void CommandListings::showNotifyList(QRUserParser& parser, IRCConnection* connection, QRContext* context)
{
    const qlonglong profile = connection ? connection->profileID() : 0;
    QList<QRListDisplays::NotifyRow> rows;
    for (const QRNotifyPtr& entry : QRNotifyList::sharedNotifyList()->notifiesForProfileID(profile)) {
        QRListDisplays::NotifyRow row;
        row.nick = entry->nick();
        row.userHost = entry->userHost();
        row.online = connection && entry->isOnlineOnConnection(connection);
        row.realname = entry->realname();
        row.away = entry->away();
        const QDateTime last = connection ? entry->lastConnectionOnConnection(connection) : QDateTime();
        if (last.isValid())
            row.lastConnection = last;
        rows.append(row);
    }
    QRListDisplays(parser).showNotifies(rows, context);
}
