/*
 * Remembers the last save error of each path in a map guarded by s_mutex, so failed() tells of it
 * once, until saved() removes the entry or a different error replaces it.
 */
#include "QRSaveProblems.h"

#include "QRMessage.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

namespace {

QMutex s_mutex;
// The error each file last failed with, while it has not been saved since.
QHash<QString, QString>& problems()
{
    static QHash<QString, QString> map;
    return map;
}

} // namespace

namespace QRSaveProblems {

bool failed(const QString& path, const QString& error)
{
    {
        QMutexLocker lock(&s_mutex);
        auto it = problems().find(path);
        // Errors A, A, B, A for one path are told three times: only the latest is kept, so the
        // last A counts as new.
        if (it != problems().end() && it.value() == error)
            return false;
        problems().insert(path, error);
    }
    // The lock is released by now, so logging and posting do not hold up other callers.
    const QString text = QCoreApplication::translate("QRSaveProblems",
                                                     "%1. The file keeps what it held before; the change is kept "
                                                     "and written at the next save.")
                             .arg(error);
    SysLog::log(text);
    QRMessage::postClientLine(text);
    return true;
}

void saved(const QString& path)
{
    QMutexLocker lock(&s_mutex);
    problems().remove(path);
}

QString problem(const QString& path)
{
    QMutexLocker lock(&s_mutex);
    return problems().value(path);
}

} // namespace QRSaveProblems
