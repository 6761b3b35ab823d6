#include "FakeAppServices.h"

FakeAppServices& FakeAppServices::instance()
{
    static FakeAppServices services;
    return services;
}

void FakeAppServices::removeSpinningCellForItem(const QString& contextID)
{
    QMutexLocker lock(&m_mutex);
    m_spinnersRemoved.append(contextID);
}

QStringList FakeAppServices::spinnersRemoved() const
{
    QMutexLocker lock(&m_mutex);
    return m_spinnersRemoved;
}
