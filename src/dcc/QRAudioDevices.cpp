#include "QRAudioDevices.h"

#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <atomic>

namespace {
std::atomic<QRAudioDevices*> sharedDevices{nullptr};
std::atomic<QRAudioDevices::Loader> devicesLoader{nullptr};
constexpr quint32 SoundChannelType = QRAudioCodec::fourCC("soun");
} // namespace

QRAudioDevices* QRAudioDevices::shared()
{
    return sharedDevices.load(std::memory_order_acquire);
}

void QRAudioDevices::setShared(QRAudioDevices* devices)
{
    sharedDevices.store(devices, std::memory_order_release);
}

void QRAudioDevices::setLoader(Loader loader)
{
    devicesLoader.store(loader, std::memory_order_release);
}

void QRAudioDevices::load()
{
    auto run = [] {
        const Loader loader = devicesLoader.load(std::memory_order_acquire);
        if (!shared() && loader)
            setShared(loader());
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        run();
    else
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
}

namespace QRAudioCaptureSettings {

QRAudioCodec::Format fromBytes(const QByteArray& settings)
{
    const QRAudioCodec::Format fallback{8000, 16, 1, QRAudioCodec::Ima4};
    const QList<QByteArray> fields = settings.split(',');
    if (fields.size() != 4 || fields.at(3).size() != 4)
        return fallback;
    const QByteArray& code = fields.at(3);
    const QRAudioCodec::Format format{fields.at(0).toInt(), fields.at(1).toInt(), fields.at(2).toInt(),
                                      (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
                                          | (quint32(quint8(code[2])) << 8) | quint8(code[3])};
    return QRAudioCodec::isValidRange(format) && QRAudioCodec::isSupported(format) ? format : fallback;
}

QByteArray toBytes(const QRAudioCodec::Format& format)
{
    return QByteArray::number(format.sampleRate) + ',' + QByteArray::number(format.sampleSize) + ','
        + QByteArray::number(format.channelCount) + ',' + QRAudioCodec::codeText(format.codec);
}

QRAudioCodec::Format load()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const std::optional<QByteArray> saved = preferences ? preferences->sgSettingsForChannelType(SoundChannelType) : std::nullopt;
    return fromBytes(saved.value_or(QByteArray()));
}

void save(const QRAudioCodec::Format& format)
{
    if (QuorPreferences* preferences = QuorPreferences::sharedPreferences())
        preferences->setSGSettingsForChannelType(SoundChannelType, toBytes(format));
}

} // namespace QRAudioCaptureSettings
