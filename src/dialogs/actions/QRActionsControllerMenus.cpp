// The sound and voice menus of the action editor, shared by all play-sound and speak rows.
#include "QRActionsController.h"

#include "Paths.h"
#include "QRActionMenuItems.h"
#include "QRActionResponse.h"
#include "QRActionResponseRow.h"
#include "QRActionRowList.h"
#include "QRSoundListController.h"
#include "SoundFiles.h"
#include "QRSpeechSynthesizer.h"
#include "QRVoicePopUp.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QHash>
#include <QSet>
#include <QStandardItemModel>
#include <algorithm>

namespace {

QStandardItem* separatorItem()
{
    // The mark the pop-up's item delegate draws as a separator line.
    auto* item = new QStandardItem();
    item->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    item->setFlags(Qt::NoItemFlags);
    return item;
}

// Appends one item per sound file (paths), then a separator when there was one. An item is
// titled by the file's name without its extension, or with it where another file of the menu
// (shared) has the same name in another format, so that no two items look alike.
void appendSoundGroup(QStandardItemModel* menu, const QStringList& files, const QSet<QString>& shared)
{
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString base = info.completeBaseName();
        auto* item = new QStandardItem(shared.contains(base.toCaseFolded()) ? info.fileName() : base);
        item->setData(QFileInfo(file).fileName(), Qt::UserRole);
        menu->appendRow(item);
    }
    if (!files.isEmpty())
        menu->appendRow(separatorItem());
}

// Each file name once, the first in order: the one a lookup by that name finds.
QStringList firstOfEachName(const QStringList& files)
{
    QStringList kept;
    QSet<QString> names;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        if (!names.contains(name)) {
            names.insert(name);
            kept.append(file);
        }
    }
    return kept;
}

QStringList filesIn(const QString& folder)
{
    QStringList files;
    for (const QString& name : SoundFiles::namesIn(folder))
        files.append(folder + QLatin1Char('/') + name);
    return files;
}

} // namespace

QStringList QRActionsController::systemSoundFiles()
{
    QStringList files = filesIn(SoundFiles::resourcesFolder());
    for (const QString& tree : SoundFiles::systemTrees())
        files << SoundFiles::filesUnder(tree);
    // A name the user's folder holds too is the user's sound (a lookup finds it first): it is
    // listed there, once.
    QSet<QString> own;
    for (const QString& file : userSoundFiles())
        own.insert(QFileInfo(file).fileName());
    QStringList kept;
    for (const QString& file : firstOfEachName(files))
        if (!own.contains(QFileInfo(file).fileName()))
            kept.append(file);
    return kept;
}

QStringList QRActionsController::userSoundFiles()
{
    return filesIn(SoundFiles::userFolder());
}

void QRActionsController::populateSoundMenu()
{
    // Every play-sound row shows the shared menu: each keeps the sound it shows across the
    // rebuild when that sound is still listed.
    QList<std::pair<QComboBox*, QString>> shown;
    for (QComboBox* popUp : findChildren<QComboBox*>(QStringLiteral("soundPopUp")))
        shown.append({popUp, popUp->currentData(Qt::UserRole).toString()});

    m_soundMenu->clear();
    const QStringList system = systemSoundFiles();
    const QStringList user = userSoundFiles();
    QSet<QString> seen;
    QSet<QString> shared;
    for (const QString& file : system + user) {
        const QString base = QFileInfo(file).completeBaseName().toCaseFolded();
        if (seen.contains(base))
            shared.insert(base);
        seen.insert(base);
    }
    appendSoundGroup(m_soundMenu, system, shared);
    appendSoundGroup(m_soundMenu, user, shared);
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
    auto* loading = new QStandardItem(tr("Loading voices..."));
    loading->setData(true, QRVoicePopUp::LoadingRole);
    loading->setFlags(Qt::NoItemFlags);
    m_voiceMenu->appendRow(loading);
    // The engine lists them on its own thread: the sheet goes on meanwhile.
    QRSpeechSynthesizer::listVoices(this, [this](const QRSpeechVoiceList& list) { fillVoiceMenu(list); });
}

void QRActionsController::fillVoiceMenu(const QRSpeechVoiceList& list)
{
    // By language, the default voice's first, then the others by name and those of no known
    // language last; each language's voices in the engine's order.
    const QString other = tr("Other languages");
    QString first;
    for (const QRSpeechVoice& voice : list.voices)
        if (voice.name == list.defaultVoice)
            first = voice.language.isEmpty() ? other : voice.language;
    QStringList languages;
    QHash<QString, QList<QStandardItem*>> voices;
    for (const QRSpeechVoice& voice : list.voices) {
        const QString language = voice.language.isEmpty() ? other : voice.language;
        if (!voices.contains(language))
            languages.append(language);
        auto* item = new QStandardItem(voice.name);
        item->setData(language, QRVoicePopUp::LanguageRole);
        voices[language].append(item);
    }
    std::sort(languages.begin(), languages.end(), [&](const QString& a, const QString& b) {
        const auto rank = [&](const QString& language) { return language == first ? 0 : language == other ? 2 : 1; };
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return QString::localeAwareCompare(a, b) < 0;
    });
    QList<QStandardItem*> items{new QStandardItem(QRActionMenuItems::defaultVoiceTitle()), separatorItem()};
    for (const QString& language : std::as_const(languages))
        items += voices.value(language);
    // One change for the whole list: every speak row shows this menu.
    m_voiceMenu->clear();
    m_voiceMenu->invisibleRootItem()->appendRows(items);
    for (QRActionResponseRow* row : findChildren<QRActionResponseRow*>())
        row->voicesListed();
}

QRSoundListController* QRActionsController::soundList() const
{
    return m_soundList;
}

void QRActionsController::addOrRemoveSound()
{
    if (m_soundList) {
        m_soundList->raise();
        return;
    }
    // The editor posts "SoundsDidChange" for each change, which rebuilds the menu while it is
    // open; once it is closed the rows that showed "Add/Remove..." go back to a sound.
    m_soundList = new QRSoundListController(this);
    m_soundList->setAttribute(Qt::WA_DeleteOnClose);
    m_soundList->setWindowModality(Qt::WindowModal);
    connect(m_soundList, &QDialog::finished, this, &QRActionsController::populateSoundMenu);
    m_soundList->open();
}
