#pragma once
// One script timer: its name, the code it runs, its interval in seconds, whether it repeats, the
// context the code runs in (weakly held: a context that closed runs the code without one) and the
// positional parameters of the code. Made on the thread that schedules it and then only read
// (the fire date, updated when it fires, may be read from any thread).
#include "QRContext.h"
#include "QRDataContainer.h"
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>

class QRTimer {
public:
    QRTimer(const QString& name, const QString& code, double seconds, bool repeat, QRContext* context)
        : m_name(name), m_code(code), m_seconds(seconds), m_repeat(repeat), m_context(context),
          m_dataContainer(std::make_shared<QRDataContainer>())
    {
    }

    const QString& name() const { return m_name; }
    const QString& code() const { return m_code; }
    double seconds() const { return m_seconds; }
    bool repeat() const { return m_repeat; }
    QRContext* context() const { return m_context.data(); }
    const QRDataContainerPtr& dataContainer() const { return m_dataContainer; }
    const QStringList& paramsList() const { return m_params; }
    void setParamsList(const QStringList& params) { m_params = params; }
    // When it fires next (set by the timer manager when scheduled).
    QDateTime fireDate() const { return QDateTime::fromMSecsSinceEpoch(m_fireMs.load(std::memory_order_relaxed)); }
    void setFireDate(const QDateTime& date) { m_fireMs.store(date.toMSecsSinceEpoch(), std::memory_order_relaxed); }

private:
    QString m_name;
    QString m_code;
    double m_seconds;
    bool m_repeat;
    QPointer<QRContext> m_context;
    QRDataContainerPtr m_dataContainer;
    QStringList m_params;
    std::atomic<qint64> m_fireMs{0};
};

using QRTimerPtr = std::shared_ptr<QRTimer>;
