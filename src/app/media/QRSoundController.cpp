/*
 * Turns a sound's name into a file by searching folders in order, then plays the file on the
 * controller's thread. Both public play calls search on the caller's thread and queue play(), so
 * m_player and m_playerMissing are used on one thread and need no lock. The first file to play
 * loads the module and makes the player; if that fails, later files are dropped without another
 * report.
 */
#include "QRSoundController.h"

#include "Paths.h"
#include "QRModule.h"
#include "QRSoundPlayer.h"
#include "QuorPreferences.h"

#include <QDir>
#include <QFileInfo>

QRSoundController::QRSoundController(std::function<void(const QString&)> report, QObject* parent)
    : QObject(parent), m_report(std::move(report))
{
}

// Defined here because deleting m_player needs the complete QRSoundPlayer, which the header only
// declares.
QRSoundController::~QRSoundController() = default;

QStringList QRSoundController::soundFolders()
{
    return {userSoundFolder(), Paths::resourcesDir() + QStringLiteral("/Sounds")};
}

QString QRSoundController::userSoundFolder()
{
    return Paths::appSupportDir() + QStringLiteral("/Sounds");
}

QStringList QRSoundController::systemSoundFolders()
{
    return {Paths::resourcesDir() + QStringLiteral("/Sounds"), QStringLiteral("/usr/share/sounds/freedesktop/stereo")};
}

QStringList QRSoundController::soundFileSuffixes()
{
    return {QStringLiteral(".wav"), QStringLiteral(".oga"), QStringLiteral(".ogg")};
}

QString QRSoundController::findIn(const QStringList& folders, const QString& name)
{
    const QString safe = Paths::safeFileName(name);
    // A name that the cleaning would alter is refused, not looked up under a different name.
    if (safe != name)
        return QString();
    // The folder outranks the suffix: a user's Join.ogg is found before a Join.wav in the
    // resources.
    for (const QString& folder : folders) {
        for (const QString& suffix : soundFileSuffixes()) {
            const QString file = QDir(folder).filePath(safe + suffix);
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return QString();
}

QString QRSoundController::soundFileForType(const QString& type)
{
    return findIn(soundFolders(), type);
}

QString QRSoundController::systemSoundFile(const QString& name)
{
    QStringList folders = soundFolders();
    // mid(1) skips the resources folder, already in the list, and so relies on it being first in
    // systemSoundFolders().
    folders << systemSoundFolders().mid(1);
    return findIn(folders, name);
}

void QRSoundController::playSoundForType(const QString& type)
{
    if (!QuorPreferences::sharedPreferences()->enableSounds())
        return;
    const QString file = soundFileForType(type);
    // The lambda holds its own copy of the path, as the caller's thread moves on; a call still
    // queued when the controller is destroyed is discarded.
    if (!file.isEmpty())
        QMetaObject::invokeMethod(this, [this, file] { play(file); }, Qt::QueuedConnection);
}

bool QRSoundController::playSystemSound(const QString& name)
{
    const QString file = systemSoundFile(name);
    if (file.isEmpty())
        return false;
    QMetaObject::invokeMethod(this, [this, file] { play(file); }, Qt::QueuedConnection);
    // True means only that a file was found and queued; a failure to play it is reported later.
    return true;
}

void QRSoundController::play(const QString& file)
{
    if (!m_player && !m_playerMissing) {
        QString error;
        const auto make = QRModule::function<QRSoundPlayerMaker>(QString::fromLatin1(QRSoundModuleName),
                                                                 QRSoundPlayerMakerName, &error);
        if (!make) {
            m_playerMissing = true;
            m_report(tr("Sounds cannot be played: %1").arg(error));
            return;
        }
        // The player goes before the report callback (members end in reverse order).
        m_player.reset(make([this](const QString& played, const QString& why) {
            m_report(tr("The sound \"%1\" cannot be played: %2").arg(QFileInfo(played).fileName(), why));
        }));
    }
    if (m_player)
        m_player->play(file, float(QuorPreferences::sharedPreferences()->soundVolume()));
}
