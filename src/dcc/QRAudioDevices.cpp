/*
 * Keeps the program's audio device provider in an atomic pointer and turns the capture settings of
 * a voice chat into preference bytes and back. setLoader stores a function, QRAudioDevices::load()
 * runs it on the main thread while nothing is registered, and shared() hands the result to any
 * thread. On the settings side stored() parses the saved bytes with fromBytes, and load() then has
 * applicable() check the chosen input against the devices present.
 */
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
    // The test is made when this runs, not when it is queued: several threads may queue a load,
    // and the later ones then find shared() set. A loader that gives null leaves nothing
    // registered, so the next load tries again.
    auto run = [] {
        const Loader loader = devicesLoader.load(std::memory_order_acquire);
        if (!shared() && loader)
            setShared(loader());
    };
    QCoreApplication* app = QCoreApplication::instance();
    // From another thread the call returns before the loader has run, so shared() can still be
    // null right after it.
    if (!app || QThread::currentThread() == app->thread())
        run();
    else
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
}

namespace QRAudioCaptureSettings {

Settings fromBytes(const QByteArray& bytes)
{
    const Settings defaults;
    // The input's id is the rest of the text after the fifth comma, commas and all.
    QList<QByteArray> fields = bytes.split(',');
    // "8000,16,1,ima4,100,a,b" splits into seven fields. The first five joined are 18 bytes long,
    // so the input starts at byte 19 and is "a,b".
    if (fields.size() > 6) {
        const QByteArray input = bytes.mid(fields.mid(0, 5).join(',').size() + 1);
        fields.resize(5);
        fields.append(input);
    }
    // Empty bytes split into one field and so end here with the defaults, as five fields do.
    if ((fields.size() != 4 && fields.size() != 6) || fields.at(3).size() != 4)
        return defaults;
    const QByteArray& code = fields.at(3);
    Settings settings;
    // Going through quint8 keeps a byte above 127 from turning negative and setting the higher
    // bits. The text ima4 gives 0x696D6134.
    settings.format = {fields.at(0).toInt(), fields.at(1).toInt(), fields.at(2).toInt(),
                       (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
                           | quint8(code[3])};
    if (!QRAudioCodec::isValidRange(settings.format) || !QRAudioCodec::isSupported(settings.format))
        return defaults;
    if (fields.size() == 6) {
        bool number = false;
        // The conversion is checked because text that is no number gives 0, which would pass as a
        // gain.
        settings.gainPercent = fields.at(4).toInt(&number);
        if (!number || settings.gainPercent < 0 || settings.gainPercent > 100)
            return defaults;
        settings.input = fields.at(5);
    }
    return settings;
}

QByteArray toBytes(const Settings& settings)
{
    const QRAudioCodec::Format& format = settings.format;
    return QByteArray::number(format.sampleRate) + ',' + QByteArray::number(format.sampleSize) + ','
        + QByteArray::number(format.channelCount) + ',' + QRAudioCodec::codeText(format.codec) + ','
        + QByteArray::number(settings.gainPercent) + ',' + settings.input;
}

Settings applicable(const Settings& settings, const QList<QRAudioInput>& inputs)
{
    if (settings.input.isEmpty()
        || std::any_of(inputs.begin(), inputs.end(), [&](const QRAudioInput& input) { return input.id == settings.input; }))
        return settings;
    return Settings();
}

Settings stored()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const std::optional<QByteArray> saved = preferences ? preferences->sgSettingsForChannelType(SoundChannelType) : std::nullopt;
    return fromBytes(saved.value_or(QByteArray()));
}

Settings load()
{
    const Settings settings = stored();
    QRAudioDevices* devices = QRAudioDevices::shared();
    return devices ? applicable(settings, devices->inputs()) : settings;
}

void save(const Settings& settings)
{
    if (QuorPreferences* preferences = QuorPreferences::sharedPreferences())
        preferences->setSGSettingsForChannelType(SoundChannelType, toBytes(settings));
}

} // namespace QRAudioCaptureSettings
