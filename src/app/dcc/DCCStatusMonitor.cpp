/*
 * Keeps the window that lists file transfers: notifications add rows and finish them, a timer
 * refreshes them while one is live, and the finished ones are saved to a file and loaded again.
 * DCCStatusMonitor holds the rows in m_entries and DCCStatusView stacks the same rows in m_rows.
 * The two lists must keep the same order, since the selection is an index the view holds and the
 * monitor applies to its own list; appendRow() and removeRow() therefore change both. Finishing,
 * removing and clearing rows each end in a save.
 */
#include "DCCStatusMonitor.h"
#include "QRWindowOpeners.h"

#include "DCCStatusEntry.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRScriptDataFile.h"
#include "QuorPreferences.h"
#include "QRCloseShortcut.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Made on first use and deleted by releaseShared(). The destructor clears it as well, so it does
// not dangle when the shared monitor is deleted in another way.
DCCStatusMonitor* s_shared = nullptr;

// The Window menu's DCC Activity.
const QRRegistration registration([](const QRRegistration::Context&) {
    // The monitor is fetched inside the lambda, so registering the entry does not yet build the
    // window or read the saved list.
    return QRWindowOpeners::add(QStringLiteral("toggleDCCStatusMonitor"), DCCStatusMonitor::tr("&DCC Activity"),
                                QRWindowOpeners::DCCActivityPlace, [] { DCCStatusMonitor::sharedDCCStatusMonitor()->toggleDCCStatusMonitor(); });
});

const QColor OddColor = Qt::white;
const QColor EvenColor = QColor::fromRgbF(0.929f, 0.953f, 0.996f, 1.0f);

} // namespace

// --- DCCStatusView ---------------------------------------------------------------------------------

DCCStatusView::DCCStatusView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DCCStatusView"));
    // Lets Qt fill the view with its palette's Window color, which the monitor sets to white.
    setAutoFillBackground(true);
}

void DCCStatusView::addRow(DCCStatusEntry* row)
{
    // setParent() takes the row into the view's ownership and leaves it hidden, so it is shown
    // below, once it has its place and color.
    row->setParent(this);
    m_rows.append(row);
    adjustSubviews();
    row->show();
}

void DCCStatusView::removeRow(DCCStatusEntry* row)
{
    // Takes the row out of the stack without deleting it. The selection stays with its row: with
    // row 3 selected, removing row 1 makes it 2, removing row 3 clears it and removing row 4
    // changes nothing.
    const qsizetype index = m_rows.indexOf(row);
    if (index < 0)
        return;
    m_rows.removeAt(index);
    if (m_selectedRow == index)
        m_selectedRow = -1;
    else if (m_selectedRow > index)
        --m_selectedRow;
    adjustSubviews();
}

// Stacks the rows at their own heights and stripes them by position, so it has to run after a row
// is added, removed or made lower. One live row and two finished ones give 50 + 38 + 38 = 126.
void DCCStatusView::adjustSubviews()
{
    int y = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        DCCStatusEntry* row = m_rows.at(i);
        row->setGeometry(0, y, width(), row->height());
        row->setBackgroundColor(i % 2 == 0 ? EvenColor : OddColor);
        row->setHighlight(i == m_selectedRow);
        y += row->height();
    }
    // The minimum height is what makes the surrounding layout, and with it the scroll range, grow
    // to hold all the rows.
    setMinimumHeight(y);
    resize(width(), y);
}

void DCCStatusView::selectRow(int index)
{
    // An index outside the list clears the selection, as does the -1 that indexOf() gives for an
    // unknown row.
    m_selectedRow = index >= 0 && index < m_rows.size() ? index : -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setHighlight(i == m_selectedRow);
}

void DCCStatusView::mousePressEvent(QMouseEvent* event)
{
    // A click outside every row leaves no row highlighted.
    for (DCCStatusEntry* row : std::as_const(m_rows))
        row->setHighlight(false);
    QWidget::mousePressEvent(event);
}

void DCCStatusView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the width is passed on. The heights stay, so the positions from adjustSubviews() still
    // hold.
    for (DCCStatusEntry* row : std::as_const(m_rows))
        row->resize(width(), row->height());
}

// --- DCCStatusMonitor ------------------------------------------------------------------------------

DCCStatusMonitor* DCCStatusMonitor::sharedDCCStatusMonitor()
{
    if (!s_shared)
        s_shared = new DCCStatusMonitor();
    return s_shared;
}

bool DCCStatusMonitor::isInitializedShared() { return s_shared != nullptr; }

void DCCStatusMonitor::releaseShared()
{
    delete s_shared;
    s_shared = nullptr;
}

DCCStatusMonitor::DCCStatusMonitor(const QString& entriesPath, QObject* parent)
    : QObject(parent), m_path(entriesPath.isEmpty() ? Paths::appSupportDir() + QStringLiteral("/dccentries.plist") : entriesPath)
{
    // The window has no parent widget, so this pointer owns it, and with it the scroll view, the
    // button row and the menu.
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("DCCStatusMonitor"));
    QRCloseShortcut::install(m_window.get());
    m_window->setWindowTitle(tr("DCC Activity Monitor"));
    m_window->resize(320, 300);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 6);
    m_scrollView = new QScrollArea;
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_docView = new DCCStatusView;
    QPalette white = m_docView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_docView->setPalette(white);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(m_docView);
    // Takes the spare height, so that a few rows stay at the top instead of being spread over the
    // window.
    holderLayout->addStretch(1);
    holder->setAutoFillBackground(true);
    holder->setPalette(white);
    m_scrollView->setWidget(holder);
    QScrollBar* bar = m_scrollView->verticalScrollBar();
    // New rows enlarge the range only after a layout pass, so the bottom is sought again at each
    // change of the range while m_followBottom is set.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followBottom)
            bar->setValue(maximum);
    });
    // Actions of the user on the bar emit actionTriggered and setValue() does not, so the
    // scrolling done above does not end the following by itself.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followBottom = false; });
    layout->addWidget(m_scrollView, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 0, 8, 0);
    m_statusField = new QLabel;
    m_statusField->setObjectName(QStringLiteral("DCCStatusField"));
    m_clearButton = new QPushButton(tr("Clear"));
    m_clearButton->setObjectName(QStringLiteral("DCCClearButton"));
    bottom->addWidget(m_statusField, 1);
    bottom->addWidget(m_clearButton);
    layout->addLayout(bottom);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearAction(); });

    m_menu = new QMenu(m_window.get());
    m_menu->setObjectName(QStringLiteral("Quor DCC Entry Menu"));
    m_openItem = m_menu->addAction(tr("Open"), this, [this] { openFile(); });
    m_revealItem = m_menu->addAction(tr("Show in File Manager"), this, [this] { showInFileManager(); });
    m_removeItem = m_menu->addAction(tr("Remove From List"), this, [this] { removeFromList(); });
    // The items are enabled or disabled just before the menu shows, as a row may have finished
    // since the last time.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { validateMenu(); });

    m_updateTimer.setInterval(1000);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] {
        for (DCCStatusEntry* row : std::as_const(m_entries))
            row->update();
    });

    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("DCCConnectionDidEstablished"), nullptr,
                        [this](const Notification& n) { dccConnectionDidEstablished(n); });
    center->addObserver(this, QStringLiteral("DCCConnectionDidClose"), nullptr,
                        [this](const Notification& n) { dccConnectionDidClose(n); });
    // Comes last, because the rows it adds need the view, the menu and the scroll area made above.
    loadEntries();
}

DCCStatusMonitor::~DCCStatusMonitor()
{
    // The handlers capture this, so they have to go before the monitor does.
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_updateTimer.stop();
    if (s_shared == this)
        s_shared = nullptr;
}

void DCCStatusMonitor::open()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    scrollToBottom();
}

void DCCStatusMonitor::close() { m_window->close(); }

void DCCStatusMonitor::dccConnectionDidEstablished(const Notification& n)
{
    // A notification about any other kind of object casts to null and is passed over.
    if (auto* transfer = qobject_cast<QRDCCSend*>(n.object.data()))
        transferDidStart(transfer);
}

void DCCStatusMonitor::transferDidStart(QRDCCSend* transfer)
{
    QRDCCController* controller = QRDCCController::shared();
    if (!transfer || !controller)
        return;
    // A transfer that already has a live row gets no second one. Finished rows hold no transfer
    // and cannot match.
    for (DCCStatusEntry* row : std::as_const(m_entries))
        if (row->dccConnection().get() == transfer)
            return;
    // The controller turns the raw pointer into a shared one, which the row needs to keep the
    // transfer alive. A transfer it gives nothing for gets no row.
    if (std::shared_ptr<QRDCCSend> held = controller->transferFor(transfer)) {
        addEntryWithDCCConnection(std::move(held));
        if (QuorPreferences::sharedPreferences()->openDCCVisor())
            open();
    }
}

void DCCStatusMonitor::dccConnectionDidClose(const Notification& n)
{
    if (auto* transfer = qobject_cast<QRDCCSend*>(n.object.data()))
        markAsCompleted(transfer);
}

void DCCStatusMonitor::appendRow(DCCStatusEntry* row)
{
    m_entries.append(row);
    // The index is looked up at the click, since removals shift it.
    connect(row, &DCCStatusEntry::clicked, this, [this](DCCStatusEntry* entry) {
        m_docView->selectRow(int(m_entries.indexOf(entry)));
    });
    // The row is not used here: it sent clicked() just before, which selected it, and the menu
    // acts on the selection.
    connect(row, &DCCStatusEntry::menuRequested, this,
            [this](DCCStatusEntry*, const QPoint& at) { m_menu->popup(at); });
    connect(row, &DCCStatusEntry::fileMissing, this, [this](DCCStatusEntry* entry) {
        showMissing(tr("Quor can't show the file \"%1\" in the file manager.").arg(entry->fileName()),
                    tr("Quor can\u2019t show the file \"%1\" in the file manager because it moved since you downloaded it.")
                        .arg(entry->fileName()));
    });
    m_docView->addRow(row);
    scrollToBottom();
}

void DCCStatusMonitor::removeRow(DCCStatusEntry* row)
{
    m_entries.removeAll(row);
    m_docView->removeRow(row);
    // Deletion waits for the event loop, so a row is not destroyed while one of its own events or
    // signals is still running; hide() takes it off the screen until then. Saving and the timer
    // are left to the callers.
    row->deleteLater();
    row->hide();
}

void DCCStatusMonitor::addEntryWithDCCConnection(std::shared_ptr<QRDCCSend> transfer)
{
    if (!transfer)
        return;
    auto* row = new DCCStatusEntry(std::move(transfer));
    appendRow(row);
    // Fills in the subtitle and icon at once instead of leaving them empty until the first tick.
    row->update();
    checkActiveConnections();
}

void DCCStatusMonitor::markAsCompleted(const QRDCCSend* transfer)
{
    for (DCCStatusEntry* row : std::as_const(m_entries)) {
        // Only addresses are compared. The row may drop the last hold on the transfer in
        // markAsCompleted(), so the pointer is not used after the match.
        if (row->dccConnection().get() == transfer) {
            row->markAsCompleted();
            break;
        }
    }
    // The row shrank from 50 to 38 pixels, so those below it have to move up.
    m_docView->adjustSubviews();
    saveEntries();
    checkActiveConnections();
}

void DCCStatusMonitor::checkActiveConnections()
{
    bool live = false;
    for (DCCStatusEntry* row : std::as_const(m_entries))
        live = live || row->dccConnection() != nullptr;
    // The timer runs only while a live row exists. An active one is left alone, since start()
    // would begin its second anew and delay the other rows.
    if (!live)
        m_updateTimer.stop();
    else if (!m_updateTimer.isActive())
        m_updateTimer.start();
}

bool DCCStatusMonitor::saveEntries()
{
    // Set by loadEntries(). While it is set nothing is written, and false tells the caller so.
    if (m_fileBlocked) {
        QRScriptDataFile::report(tr("DCC activity: %1 was damaged and could not be moved aside; the list was not saved "
                                    "over it.").arg(m_path));
        return false;
    }
    QVariantList list;
    // Live rows are left out, because a dictionary holds no transfer and they would come back as
    // finished. They are saved once they end.
    for (DCCStatusEntry* row : std::as_const(m_entries))
        if (!row->dccConnection())
            list.append(row->properties());
    Paths::ensureDir(QFileInfo(m_path).absolutePath());
    return QRScriptDataFile::write(m_path, list, QStringLiteral("DCC activity"));
}

void DCCStatusMonitor::loadEntries()
{
    const std::optional<QVariantList> list = QRScriptDataFile::read(m_path, QStringLiteral("DCC activity"), &m_fileBlocked);
    // With no list, or an empty one, the rows already shown stay; otherwise the loaded ones
    // replace them.
    if (!list || list->isEmpty())
        return;
    // Walks a copy, as removeRow() changes m_entries.
    for (DCCStatusEntry* row : QList<DCCStatusEntry*>(m_entries))
        removeRow(row);
    for (const QVariant& item : *list) {
        const QVariantMap properties = item.toMap();
        // An item without a path has no file to open or show, so it gets no row and is gone from
        // the file at the next save.
        if (properties.value(QStringLiteral("QRFilePath")).toString().isEmpty())
            continue;
        appendRow(new DCCStatusEntry(properties));
    }
}

DCCStatusEntry* DCCStatusMonitor::selectedEntry() const
{
    const int index = m_docView->selectedRow();
    // The bounds check also covers the view's -1 for no selection.
    return index >= 0 && index < m_entries.size() ? m_entries.at(index) : nullptr;
}

void DCCStatusMonitor::validateMenu()
{
    DCCStatusEntry* row = selectedEntry();
    const bool live = row && row->dccConnection();
    // A live row can be neither opened nor removed, only shown. With no row selected the items
    // stay enabled, and their handlers return without doing anything.
    m_openItem->setEnabled(!live);
    m_removeItem->setEnabled(!live);
    m_revealItem->setEnabled(true);
}

void DCCStatusMonitor::showMissing(const QString& title, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, m_window.get());
    box->setObjectName(QStringLiteral("DCCFileMissingSheet"));
    box->setInformativeText(message);
    // open() returns at once and the caller goes on, so the box has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    Q_EMIT fileMissingShown(title, message);
}

void DCCStatusMonitor::openFile()
{
    DCCStatusEntry* row = selectedEntry();
    if (!row || row->dccConnection())
        return;
    // Checked at the moment of opening, since the file may have been moved after the row was made.
    if (!QFileInfo::exists(row->filePath())) {
        showMissing(tr("Quor can't open the file."),
                    tr("Quor can\u2019t open the file \"%1\" because it moved since you downloaded it.").arg(row->fileName()));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(row->filePath()));
}

void DCCStatusMonitor::showInFileManager()
{
    DCCStatusEntry* row = selectedEntry();
    if (!row)
        return;
    if (!DCCRevealFile(row->filePath()))
        showMissing(tr("Quor can't show the file \"%1\" in the file manager.").arg(row->fileName()),
                    tr("Quor can\u2019t show the file \"%1\" in the file manager because it moved since you downloaded it.")
                        .arg(row->fileName()));
}

void DCCStatusMonitor::removeFromList()
{
    DCCStatusEntry* row = selectedEntry();
    // The same condition as in validateMenu(), repeated because the row can change between showing
    // the menu and choosing the item.
    if (!row || row->dccConnection())
        return;
    removeRow(row);
    saveEntries();
}

void DCCStatusMonitor::clearAction()
{
    // Live rows go too; their transfers go on.
    for (DCCStatusEntry* row : QList<DCCStatusEntry*>(m_entries))
        removeRow(row);
    m_docView->adjustSubviews();
    saveEntries();
    // With no live row left this stops the timer. A transfer that closes later finds no row to
    // mark.
    checkActiveConnections();
}

void DCCStatusMonitor::scrollToBottom()
{
    // The scroll range grows only once the view's new height has gone through the layouts: the
    // bottom is followed until the range has caught up (or the user scrolls).
    m_followBottom = true;
    // Queued to run after the current event, for the case where the range does not change and
    // rangeChanged stays silent. With this as the context, the call is dropped if the monitor is
    // destroyed first.
    QMetaObject::invokeMethod(this, [this] {
        if (QScrollBar* bar = m_scrollView->verticalScrollBar())
            bar->setValue(bar->maximum());
    }, Qt::QueuedConnection);
}
