// The list of action rules: its changes, its file and the evaluation of events against it.
#include "QRActionManager.h"

#include "NotificationCenter.h"
#include "Paths.h"
#include "SysLog.h"

#include <QMutexLocker>
#include <QObject>
#include <mutex>

QRActionManager::QRActionManager(const QString& path)
    : m_path(path)
    , m_changeObserver(std::make_unique<QObject>())
{
    NotificationCenter::defaultCenter()->addObserver(m_changeObserver.get(), ActionsDidChange, nullptr,
                                                     [this](const Notification&) { saveActions(); });
}

QRActionManager::~QRActionManager()
{
    NotificationCenter::defaultCenter()->removeObserver(m_changeObserver.get());
}

QString QRActionManager::actionsFilePath()
{
    return Paths::appSupportDir() + QLatin1Char('/') + FileName;
}

QList<QRActionPtr> QRActionManager::actions() const
{
    QMutexLocker lock(&m_lock);
    return m_actions;
}

qsizetype QRActionManager::count() const
{
    QMutexLocker lock(&m_lock);
    return m_actions.size();
}

void QRActionManager::postChange()
{
    NotificationCenter::defaultCenter()->postOnMainThread(ActionsDidChange, nullptr);
}

void QRActionManager::addAction(const QRActionPtr& action)
{
    if (!action)
        return;
    {
        QMutexLocker lock(&m_lock);
        m_actions.append(action);
    }
    postChange();
}

void QRActionManager::removeAction(const QRActionPtr& action)
{
    {
        QMutexLocker lock(&m_lock);
        if (!m_actions.removeOne(action))
            return;
    }
    postChange();
}

void QRActionManager::replaceAction(const QRActionPtr& old, const QRActionPtr& replacement)
{
    if (!replacement)
        return;
    {
        QMutexLocker lock(&m_lock);
        const qsizetype at = m_actions.indexOf(old);
        if (at < 0)
            return;
        m_actions[at] = replacement;
    }
    postChange();
}

void QRActionManager::moveActionAtIndex(qsizetype from, qsizetype to)
{
    {
        QMutexLocker lock(&m_lock);
        if (from < 0 || to < 0 || from >= m_actions.size() || to >= m_actions.size())
            return;
        m_actions.swapItemsAt(from, to);
    }
    postChange();
}

// The responses run from QRActionManagerDispatch.cpp, whose definition replaces this one when it
// is linked in. Until then the matched rules' responses cannot run, and the log says so once.
__attribute__((weak)) bool QRActionManager::performResponsesForActions(const ActionList& actions, IRCConnection*,
                                                                      QRContext*, const QString&, const QString&,
                                                                      QRContext*, const QString&, int)
{
    static std::once_flag told;
    if (!actions.isEmpty())
        std::call_once(told, [] { SysLog::log(QStringLiteral("Actions: responses are not available yet.")); });
    return false;
}
