/*
 * Lists the sound files of the user's folder and lets the user copy files in or move them to the
 * trash. m_sounds is the list behind the table: row n shows m_sounds[n], and reloadTable rebuilds
 * the rows after each change to it. Adding runs from addAction through the file panel to
 * openPanelDidEnd; removing runs from removeAction through a question to removeSound. Both change
 * the disk first, then the list, then post the change. Messages are shown as window-modal boxes,
 * one at a time.
 */
#include "QRSoundListController.h"

#include "NotificationCenter.h"
#include "QRTableView.h"
#include "SoundFiles.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QString SoundsDidChange = QStringLiteral("SoundsDidChange");

} // namespace

QRSoundListController::QRSoundListController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("soundListPanel"));
    setWindowTitle(tr("Sounds"));
    // The folder is read once here. Later changes to the list come from this dialog's own adding
    // and removing.
    m_sounds = SoundFiles::namesIn(SoundFiles::userFolder());

    m_model = new QStandardItemModel(this);
    m_soundListTable = new QRTableView(this);
    m_soundListTable->setObjectName(QStringLiteral("soundListTable"));
    m_soundListTable->setModel(m_model);
    m_soundListTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_soundListTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_soundListTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_soundListTable->horizontalHeader()->hide();
    m_soundListTable->horizontalHeader()->setStretchLastSection(true);
    m_soundListTable->verticalHeader()->hide();
    m_soundListTable->setShowGrid(false);
    m_soundListTable->setFocusPolicy(Qt::StrongFocus);
    m_soundListTable->setMinimumSize(260, 200);

    m_addButton = new QPushButton(QStringLiteral("+"), this);
    m_addButton->setObjectName(QStringLiteral("addSoundButton"));
    m_addButton->setToolTip(tr("Add sounds to %1").arg(SoundFiles::userFolder()));
    m_removeButton = new QPushButton(QStringLiteral("\u2212"), this);
    m_removeButton->setObjectName(QStringLiteral("removeSoundButton"));
    m_removeButton->setToolTip(tr("Move the selected sound to the trash"));
    auto* done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("soundListDoneButton"));
    done->setDefault(true);
    connect(m_addButton, &QPushButton::clicked, this, &QRSoundListController::addAction);
    connect(m_removeButton, &QPushButton::clicked, this, &QRSoundListController::removeAction);
    connect(done, &QPushButton::clicked, this, &QRSoundListController::doneAction);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(done);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_soundListTable);
    layout->addLayout(buttons);

    reloadTable();
}

QRSoundListController::~QRSoundListController() = default;

QFileDialog* QRSoundListController::openPanel() const
{
    return m_openPanel;
}

QMessageBox* QRSoundListController::alert() const
{
    return m_alert;
}

void QRSoundListController::reloadTable()
{
    // Rebuilding the rows also drops the selection, so a removal right afterwards needs a new
    // choice.
    m_model->clear();
    for (const QString& name : m_sounds) {
        auto* item = new QStandardItem(name);
        item->setEditable(false);
        m_model->appendRow(item);
    }
}

void QRSoundListController::postChange()
{
    NotificationCenter::defaultCenter()->post(SoundsDidChange, this);
}

// Shows the box as the only alert and lets it delete itself on closing. An earlier box still open
// is closed first; if that was the removal question, its remove button was not clicked and nothing
// is removed.
void QRSoundListController::showAlert(QMessageBox* box)
{
    if (m_alert)
        m_alert->close();
    m_alert = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void QRSoundListController::addAction()
{
    // A second click while the panel is open does nothing.
    if (m_openPanel)
        return;
    auto* panel = new QFileDialog(this, tr("Add Sounds"), QString(),
                                  tr("Sound files (%1)").arg(SoundFiles::nameFilter()));
    panel->setObjectName(QStringLiteral("addSoundPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    // The chosen files are read here, while the panel still exists; it deletes itself after
    // closing.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        openPanelDidEnd(result == QDialog::Accepted, panel->selectedFiles());
    });
    m_openPanel = panel;
    panel->open();
}

void QRSoundListController::openPanelDidEnd(bool accepted, const QStringList& files)
{
    // Cancelling leaves the list alone and posts nothing.
    if (!accepted || files.isEmpty())
        return;
    const QString folder = SoundFiles::userFolder();
    QStringList failures;
    // If the folder cannot be made, no file is tried and that one failure is the whole report.
    if (!SoundFiles::ensureUserFolder()) {
        failures.append(tr("The folder %1 cannot be made.").arg(folder));
    } else {
        for (const QString& file : files) {
            const QString name = QFileInfo(file).fileName();
            const QString target = QDir(folder).filePath(name);
            // The first check that fails decides the message, and the loop goes on with the next
            // file. A link whose target is gone does not count as existing, hence the separate
            // link test. Of three chosen files with one name already taken, two are copied and
            // appended and the third gives one line in the warning.
            if (!SoundFiles::hasSoundExtension(name))
                failures.append(tr("\"%1\" is not a sound file (%2).").arg(name, SoundFiles::nameFilter()));
            else if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                failures.append(tr("\"%1\": a sound of that name is already there.").arg(name));
            else if (QFile source(file); !source.copy(target))
                failures.append(tr("\"%1\" could not be copied: %2.").arg(name, source.errorString()));
            else
                m_sounds.append(name);
        }
    }
    // Reached after partial and complete failures too, so files that were copied show up even when
    // others failed.
    reloadTable();
    postChange();
    // All failures are gathered into one box, one per line, because showAlert would close each box
    // as the next one opened.
    if (!failures.isEmpty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Sounds"), tr("Some sounds could not be added."),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("soundCopyFailed"));
        box->setInformativeText(failures.join(QLatin1Char('\n')));
        showAlert(box);
    }
}

void QRSoundListController::removeAction()
{
    const QModelIndexList selected = m_soundListTable->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    // Guards the list access below, which relies on table rows and m_sounds having the same order.
    if (row < 0 || row >= m_sounds.size())
        return;
    // The question holds the name and not the row, so the answer still refers to the same sound if
    // the list changes meanwhile.
    const QString name = m_sounds.at(row);
    auto* box = new QMessageBox(QMessageBox::Question, tr("Sounds"),
                                tr("Move the sound \"%1\" to the trash?").arg(name), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("removeSoundQuestion"));
    box->setInformativeText(tr("Actions that play it will no longer find it."));
    QPushButton* remove = box->addButton(tr("Move to Trash"), QMessageBox::AcceptRole);
    remove->setObjectName(QStringLiteral("moveToTrashButton"));
    box->addButton(QMessageBox::Cancel);
    // Return cancels; moving the file to the trash takes a deliberate click.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove, name] {
        // Queued so that the question has finished closing before removeSound runs. On failure
        // removeSound shows another alert, and showAlert would otherwise try to close this box
        // from inside its own finished signal.
        if (box->clickedButton() == remove)
            QMetaObject::invokeMethod(this, [this, name] { removeSound(name); }, Qt::QueuedConnection);
    });
    showAlert(box);
}

// Moves the file first and forgets the name only when that worked. On failure the list stays as it
// was, a warning opens and the result is false.
bool QRSoundListController::removeSound(const QString& name)
{
    const QString path = QDir(SoundFiles::userFolder()).filePath(name);
    QFile file(path);
    if (!file.moveToTrash()) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Sounds"),
                                    tr("The sound \"%1\" could not be moved to the trash.").arg(name),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("soundRemoveFailed"));
        box->setInformativeText(file.errorString().isEmpty() ? path : file.errorString());
        showAlert(box);
        return false;
    }
    // Removing one match is enough, since names come from a single folder and openPanelDidEnd
    // refuses a name already there.
    m_sounds.removeOne(name);
    reloadTable();
    postChange();
    return true;
}

void QRSoundListController::doneAction()
{
    // Nothing is left to apply here, as adding and removing take effect at once.
    accept();
}
