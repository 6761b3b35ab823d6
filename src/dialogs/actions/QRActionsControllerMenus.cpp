// The sound and voice menus of the action editor, shared by all play-sound and speak rows.
#include "QRActionsController.h"

#include "Paths.h"
#include "QRActionMenuItems.h"
#include "QRActionResponse.h"
#include "QRActionResponseRow.h"
#include "QRActionRowList.h"
#include "QRSoundController.h"
#include "QRSpeechSynthesizer.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardItemModel>

namespace {

QStandardItem* separatorItem()
{
    // The mark the pop-up's item delegate draws as a separator line.
    auto* item = new QStandardItem();
    item->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    item->setFlags(Qt::NoItemFlags);
    return item;
}

// Appends one item per sound file of folders, then a separator when there was one.
void appendSoundGroup(QStandardItemModel* menu, const QStringList& folders)
{
    bool added = false;
    for (const QString& folder : folders) {
        for (const QString& file : QRActionsController::soundFilesIn(folder)) {
            auto* item = new QStandardItem(QFileInfo(file).completeBaseName());
            item->setData(file, Qt::UserRole);
            menu->appendRow(item);
            added = true;
        }
    }
    if (added)
        menu->appendRow(separatorItem());
}

} // namespace

QStringList QRActionsController::soundFilesIn(const QString& folder)
{
    QStringList filters;
    for (const QString& suffix : QRSoundController::soundFileSuffixes())
        filters.append(QStringLiteral("*") + suffix);
    return QDir(folder).entryList(filters, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
}

void QRActionsController::populateSoundMenu()
{
    // Every play-sound row shows the shared menu: each keeps the sound it shows across the
    // rebuild when that sound is still listed.
    QList<std::pair<QComboBox*, QString>> shown;
    for (QComboBox* popUp : findChildren<QComboBox*>(QStringLiteral("soundPopUp")))
        shown.append({popUp, popUp->currentData(Qt::UserRole).toString()});

    m_soundMenu->clear();
    appendSoundGroup(m_soundMenu, QRSoundController::systemSoundFolders());
    appendSoundGroup(m_soundMenu, {QRSoundController::userSoundFolder()});
    auto* addRemove = new QStandardItem(tr("Add/Remove..."));
    addRemove->setData(true, QRActionResponseRow::AddRemoveSoundRole);
    m_soundMenu->appendRow(addRemove);

    for (const auto& [popUp, name] : shown) {
        const int index = name.isEmpty() ? -1 : popUp->findData(name, Qt::UserRole, Qt::MatchExactly);
        popUp->setCurrentIndex(index >= 0 ? index : 0);
    }
}

void QRActionsController::populateVoiceMenu()
{
    m_voicesListed = true;
    m_voiceMenu->clear();
    m_voiceMenu->appendRow(new QStandardItem(QRActionMenuItems::defaultVoiceTitle()));
    m_voiceMenu->appendRow(separatorItem());
    for (const QString& voice : QRSpeechSynthesizer::availableVoices())
        m_voiceMenu->appendRow(new QStandardItem(voice));
}

void QRActionsController::addOrRemoveSound()
{
    // There is no sound list window to manage the folder from: say where the user's sounds are
    // kept, and read the folder again once the message is closed.
    const QString folder = QRSoundController::userSoundFolder();
    Paths::ensureDir(folder);
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::Information, tr("Sounds"),
                              tr("The sound list window is not available yet."), QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("soundsMessage"));
    m_alert->setInformativeText(
        tr("To add a sound, copy a sound file (%1) into the folder %2; to remove one, delete its file there.")
            .arg(QRSoundController::soundFileSuffixes().join(QStringLiteral(", ")), folder));
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    connect(m_alert, &QMessageBox::finished, this, &QRActionsController::populateSoundMenu);
    m_alert->open();
}
