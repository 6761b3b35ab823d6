/*
 * Builds the sheets, fills them in and brings their answers back to the caller. Those that return
 * a QDialog open and return at once; the answer comes later through a callback run from the
 * finished signal, and only on acceptance, so a cancelled sheet is silent. They delete themselves
 * on close, so a caller must not hold the returned pointer beyond that. runTextQuestion instead
 * waits and returns its answer directly.
 */
#include "QRDialogSheets.h"
#include "QuorChanAttributesSheet.h"
#include "QRChannelsListController.h"
#include "QuorAwaySheet.h"
#include "QuorDCCChatSheet.h"
#include "QuorDCCSendPanel.h"
#include "QuorInputFieldSheet.h"

#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRRegistration.h"
#include "QRServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace {

// The app's windows open their sheets through these.
const QRRegistration registration([](const QRRegistration::Context&) -> QRRegistration::Undo {
    // What provide returns is passed on as the Undo of this registration.
    return QRServices::provide<QRSheetServices>(std::make_shared<QRDialogSheets>());
});

} // namespace

QDialog* QRDialogSheets::askText(QWidget* parent, const QString& title, const QString& text, QObject* receiver,
                                 std::function<void(const QString& text)> answered)
{
    auto* sheet = new QuorInputFieldSheet(title, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setInputString(text);
    // The receiver is the context of the connection: once it is destroyed the callback no longer
    // runs. The sheet may still be read here, since delete-on-close takes effect later, from the
    // event loop.
    QObject::connect(sheet, &QDialog::finished, receiver, [sheet, answered = std::move(answered)](int code) {
        if (code == QuorInputFieldSheet::Accepted)
            answered(sheet->inputString());
    });
    sheet->open();
    return sheet;
}

std::optional<QString> QRDialogSheets::runTextQuestion(QWidget* parent, const QString& title, const QString& text)
{
    // The window that has the keyboard now gets it back afterwards.
    QPointer<QWidget> keyWindow = QApplication::activeWindow();
    // Both pointers turn null if their widget is destroyed while the question is up, and the
    // restoring below then skips it.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QuorInputFieldSheet sheet(title, parent);
    sheet.setInputString(text);
    const int code = sheet.runModal();
    if (keyWindow)
        keyWindow->activateWindow();
    if (focus)
        focus->setFocus();
    // No value means cancelled, which a caller can tell apart from an accepted empty text.
    if (code != QuorInputFieldSheet::Accepted)
        return std::nullopt;
    return sheet.inputString();
}

QDialog* QRDialogSheets::askAway(QWidget* parent, QObject* receiver, std::function<void(const AwayAnswer&)> accepted)
{
    auto* sheet = new QuorAwaySheet(QObject::tr("Away message for users"), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &QDialog::finished, receiver, [sheet, accepted = std::move(accepted)](int code) {
        // This sheet reports acceptance with DefaultReturn, not with a QDialog code as the DCC
        // sheets do; any other code drops the answer.
        if (code == QuorStylesColorsSheet::DefaultReturn)
            accepted({sheet->ircString(), sheet->sendOnChannels(), sheet->showAwayTime()});
    });
    sheet->open();
    return sheet;
}

QDialog* QRDialogSheets::askDCCChat(QWidget* parent, const QString& nick, int connectionID, QObject* receiver,
                                    std::function<void(const DCCChatAnswer&)> accepted)
{
    auto* sheet = new QuorDCCChatSheet(QObject::tr("DCC Chat..."), QuorConnectionController::sharedConnectionController(),
                                       parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // An ID of 0 or less, or an empty nick, leaves what the sheet starts with.
    if (connectionID > 0)
        sheet->setConnectionID(connectionID);
    if (!nick.isEmpty())
        sheet->setNick(nick);
    QObject::connect(sheet, &QDialog::finished, receiver, [sheet, accepted = std::move(accepted)](int code) {
        if (code == QDialog::Accepted)
            accepted({sheet->nick(), sheet->connectionID(), sheet->useSSL()});
    });
    sheet->open();
    return sheet;
}

QDialog* QRDialogSheets::askDCCSend(QWidget* parent, const QString& nick, const QString& directory, int connectionID,
                                    QObject* receiver, std::function<void(const DCCSendAnswer&)> accepted,
                                    const DCCSendPreset& preset)
{
    // The activity window box is ticked when the window would not open by itself.
    auto* panel = new QuorDCCSendPanel(QuorConnectionController::sharedConnectionController(), nick, directory, connectionID,
                                       !QuorPreferences::sharedPreferences()->openDCCVisor(), parent);
    // The preset holds a size in bytes or the like, while the panel wants its place in
    // BufferSizes: a size found third gives index 2. For a size not in the table, find returns the
    // end, the index equals the table's length and the panel keeps its own choice.
    if (const int index = int(std::find(std::begin(QuorDCCSendPanel::BufferSizes), std::end(QuorDCCSendPanel::BufferSizes),
                                        preset.bufferSize)
                              - std::begin(QuorDCCSendPanel::BufferSizes));
        index < int(std::size(QuorDCCSendPanel::BufferSizes)))
        panel->setSendBuffer(index);
    panel->setTurbo(preset.turbo);
    panel->setUseSSL(preset.useSSL);
    panel->setConnectionRequired(preset.connectionRequired);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    QObject::connect(panel, &QDialog::finished, receiver, [panel, accepted = std::move(accepted)](int code) {
        const QStringList files = panel->selectedFiles();
        // Accepting without a file gives no callback, and of several files only the first is
        // passed on.
        if (code == QDialog::Accepted && !files.isEmpty())
            accepted({{files.first(), panel->nick(), panel->connectionID(), panel->bufferSize(), panel->turbo(),
                       panel->useSSL()},
                      panel->openDCCVisor()});
    });
    panel->open();
    return panel;
}

QDialog* QRDialogSheets::askFile(QWidget* parent, bool save, const QString& title, const QString& directory,
                                 QObject* receiver, std::function<void(const QString& path)> chosen,
                                 const QString& nameFilter)
{
    // A folder that is not there (a receive folder never made) opens its nearest existing parent:
    // given as it is, the dialog would offer the folder's name as the file to save.
    QString start = QDir::cleanPath(directory);
    // Climbs one folder at a time: with only "/home/u" present, "/home/u/Downloads/irc" becomes
    // "/home/u/Downloads" and then "/home/u". The last test ends the loop at the root, whose
    // parent path is itself.
    while (!start.isEmpty() && !QFileInfo(start).isDir() && QFileInfo(start).path() != start)
        start = QFileInfo(start).path();
    // An empty directory skips the loop and lands here on the home folder.
    auto* dialog = new QFileDialog(parent, title, QFileInfo(start).isDir() ? start : QDir::homePath());
    dialog->setObjectName(save ? QStringLiteral("QuorSavePanel") : QStringLiteral("QuorOpenPanel"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening takes a single existing one.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    QObject::connect(dialog, &QDialog::finished, receiver, [dialog, chosen = std::move(chosen)](int code) {
        const QStringList files = dialog->selectedFiles();
        if (code == QDialog::Accepted && !files.isEmpty())
            chosen(files.first());
    });
    dialog->open();
    return dialog;
}

void QRDialogSheets::channelAttributes(QWidget* parent, IRCChannel* channel, int tab)
{
    QuorChanAttributesSheet::openFor(parent, channel, tab);
}

void QRDialogSheets::channelList(QWidget* parent, std::function<void(const QString& channel)> addToFavourites)
{
    // Nothing is returned here, so the callback is the caller's only way to hear from the window.
    QRChannelsListController::showShared(parent, std::move(addToFavourites));
}
