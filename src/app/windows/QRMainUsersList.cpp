#include "QRMainUsersList.h"

#include "IRCChannel.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRChanSplitView.h"
#include "QRChannelBarController.h"
#include "QRContext.h"
#include "QRMainContext.h"
#include "QRMainWindowParts.h"
#include "QRPopupMenuPresenter.h"
#include "QRScriptHost.h"
#include "QRToolTipView.h"
#include "QRUsersTable.h"
#include "QRUsersTableModel.h"
#include "QuorPreferences.h"

#include <algorithm>
#include <QCursor>
#include <QHeaderView>

QRMainUsersList::QRMainUsersList(QRMainWindowParts& parts) : m_parts(parts) {}

void QRMainUsersList::connectWidgets()
{
    QRUsersTable* table = m_parts.widgets.usersTable;
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, &QRMainUsersList::headerClicked);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QRMainUsersList::selectionDidChange);
    // The click's popup event fills the contextual menu, which is then shown where it was asked.
    connect(table, &QRUsersTable::usersListPopupRequested, this, [this, table](const QPoint& at) {
        QRPopupMenuPresenter::runClickHandler(at, [this] { contextMenu(); }, table->standardMenuActions());
    });
}

void QRMainUsersList::usersDidChange(const Notification& n)
{
    QRContext* current = m_parts.context->current();
    if (!n.object || n.object != current)
        return;
    // A change of some members ("Nicks", or the "Nick" of a join) touches only their rows.
    const auto named = n.userInfo.constFind(QStringLiteral("Nicks"));
    const QStringList nicks = named != n.userInfo.cend() ? named->toStringList() : QStringList();
    const auto joined = n.userInfo.constFind(QStringLiteral("Nick"));
    const bool join = joined != n.userInfo.cend();
    QRUsersTableModel* model = m_parts.widgets.usersTable->usersModel();
    if ((nicks.isEmpty() && !join) || model->channel() != current) {
        reload();
        return;
    }
    const bool first = m_nicksToFit.isEmpty();
    // The rows change at the end of the window's frame, all the frame's changes together.
    if (!nicks.isEmpty()) {
        model->queueUsers(nicks);
        m_nicksToFit.append(nicks);
    }
    if (join) {
        const QString joiner = joined->toString();
        model->queueUsers(QStringList{joiner});
        m_nicksToFit.append(joiner);
    }
    if (first)
        QMetaObject::invokeMethod(this, &QRMainUsersList::fitChangedUsers, Qt::QueuedConnection);
}

void QRMainUsersList::fitChangedUsers()
{
    QStringList nicks;
    nicks.swap(m_nicksToFit);
    if (nicks.isEmpty() || m_parts.widgets.usersTable->usersModel()->channel() != m_parts.context->current())
        return;
    fit(nicks);
}

void QRMainUsersList::reload()
{
    QRUsersTable* table = m_parts.widgets.usersTable;
    auto* channel = qobject_cast<IRCChannel*>(m_parts.context->current());
    // Sorted by the column and direction the user chose last.
    const QVariantMap settings = QuorPreferences::sharedPreferences()->usersTableSettings();
    const bool byStatus = settings.value(QStringLiteral("OrderedColumn")).toString() == QLatin1String("Status");
    const bool ascending = settings.value(QStringLiteral("AscendingOrder"), true).toBool();
    QRUsersTableModel* model = table->usersModel();
    model->configure(channel, byStatus ? IRCUser::SortOrder::Status : IRCUser::SortOrder::Nick, ascending);
    table->reloadKeepingSelection();
    table->horizontalHeader()->setSortIndicator(
        byStatus ? QRUsersTableModel::StatusColumn : QRUsersTableModel::UsersColumn,
        ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Every member is measured: the changes waiting for the turn are in it.
    m_nicksToFit.clear();
    fit();
}

void QRMainUsersList::fit(const QStringList& nicks)
{
    QRUsersTable* table = m_parts.widgets.usersTable;
    QRChanSplitView* split = m_parts.widgets.channelBar->chanSplitView();
    if (!split || split->count() < 2 || split->dividerSetByUser() || split->rightViewIsCollapsed()
        || !split->isVisible())
        return;
    // What the pane holds beside the column of nicks (the status column, the frame, a scroll bar).
    const int column = table->horizontalHeader()->sectionSize(QRUsersTableModel::UsersColumn);
    const int around = split->widget(1)->width() - column;
    const int limit = QRChanSplitView::FittedRightWidth - around;
    // A few members changed: they may widen the list, never narrow it, nor past the limit: a
    // column at the limit already is not measured again.
    int needed = !nicks.isEmpty() && column >= limit ? column : table->usersColumnWidthNeeded(limit, nicks);
    if (!nicks.isEmpty())
        needed = std::max(needed, column);
    split->fitRightWidth(around + needed);
}

// A click on the column sorting the list turns its direction; a click on the other sorts by it.
void QRMainUsersList::headerClicked(int column)
{
    QVariantMap settings = QuorPreferences::sharedPreferences()->usersTableSettings();
    const QString name = column == QRUsersTableModel::StatusColumn ? QStringLiteral("Status") : QStringLiteral("Users");
    const bool same = settings.value(QStringLiteral("OrderedColumn"), QStringLiteral("Users")).toString() == name;
    const bool ascending = same ? !settings.value(QStringLiteral("AscendingOrder"), true).toBool() : true;
    settings.insert(QStringLiteral("OrderedColumn"), name);
    settings.insert(QStringLiteral("AscendingOrder"), ascending);
    QuorPreferences::sharedPreferences()->setUsersTableSettings(settings);
    reload();
}

void QRMainUsersList::selectionDidChange()
{
    QRUsersTable* table = m_parts.widgets.usersTable;
    if (IRCChannel* channel = table->usersModel()->channel())
        channel->setSelectedUsers(table->selectedUsers());
}

// A right click fires "OnUsersListPopup" with the selected nicks and the channel's name.
void QRMainUsersList::contextMenu()
{
    // The users table hides its own tip before it asks for the popup.
    QRScriptHost* scripts = m_parts.scripts();
    const QString event = QStringLiteral("OnUsersListPopup");
    if (!scripts->checkIfTriggeringEventForType(event))
        return;
    QRContext* context = m_parts.context->currentOrDefault();
    if (context->isChannelOrQuery())
        scripts->doEventForType(
            event, context, {m_parts.widgets.usersTable->nickOfSelectedUsers().join(QLatin1Char(',')), context->contextName()});
    else
        scripts->doEventForType(event, context, {});
}

void QRMainUsersList::showUserTip(const QString& nick)
{
    auto* channel = qobject_cast<IRCChannel*>(m_parts.context->current());
    const std::optional<IRCUser> user = channel ? channel->userSnapshotWithName(nick) : std::nullopt;
    if (!user)
        return;
    QRToolTipView* tip = m_parts.widgets.userTip;
    tip->showInfoForUser(*user);
    tip->move(QCursor::pos() + QRUsersTable::TipOffset);
    tip->show();
}
