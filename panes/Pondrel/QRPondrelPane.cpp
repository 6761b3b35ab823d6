/*
 * Builds a form for CTCP and DCC preferences: automatic acceptance, the receive folder, existing
 * files, ports, the local address and refused file types. Most controls are registered with a pair
 * of lambdas, one reading a preference and one writing it, so buildPage holds nearly all the
 * traffic between page and preferences. The file type table is the exception: loadExtra copies its
 * rows into m_dccFileTypes, the table actions change that copy, and storeExtra writes it back. Row
 * numbers index both the table and the copy, so a change in the number of rows is followed by
 * reloadTable.
 */
#include "QRPondrelPane.h"

#include "QRExternalIP.h"
#include "QuorPreferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The tilde is kept in the stored value and expanded only where a real path is needed, in
// folderTitle and in the folder dialog.
const QString DefaultFolder = QStringLiteral("~/Documents/");
constexpr int StateColumn = 0;
constexpr int TypeColumn = 1;

// A dotted IPv4 address, four numbers of 0 to 255.
bool isIPv4Address(const QString& text)
{
    // split keeps empty parts, so "1..2.3" gives four parts and fails on the empty one, while
    // "1.2.3" fails on the count.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        // toInt would accept a sign, as in "+12", so the characters are tested first. With at most
        // three digits the conversion below cannot overflow.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// Gives the short name shown for a folder: "~/Documents/" becomes the home path plus
// "/Documents/", cleanPath drops the last slash, and the file name is "Documents". Without the
// cleaning, a path ending in a slash would have an empty name.
QString folderTitle(const QString& folder)
{
    const QString expanded = QDir::cleanPath(folder.startsWith(QLatin1Char('~'))
                                                 ? QDir::homePath() + folder.mid(1)
                                                 : folder);
    const QString name = QFileInfo(expanded).fileName();
    // The root folder has no file name even after cleaning, so its whole path is shown.
    return name.isEmpty() ? QDir::toNativeSeparators(expanded) : name;
}

} // namespace

const QList<int>& QRPondrelPane::bufferSizes()
{
    // Built once on first use, so the returned reference stays valid for later calls.
    static const QList<int> sizes{512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
    return sizes;
}

bool QRPondrelPane::initWithBundle(const QRPaneBundle& bundle, QRPreferencePaneHost* host)
{
    // When the base class refuses, its answer is passed on and the rows are left alone.
    if (!QRFormPane::initWithBundle(bundle, host))
        return false;
    m_dccFileTypes.clear();
    return true;
}

void QRPondrelPane::buildPage()
{
    // The lambdas below capture this pointer by value, so the preferences object must live as long
    // as they can be called.
    QuorPreferences* p = preferences();

    addGroup(tr("CTCP"), QStringLiteral("ctcpGroup"));
    m_ignoreCTCP = addCheckBox(QStringLiteral("ignoreCTCP"), tr("Ignore CTCP requests"),
                               [p] { return p->ignoreCTCPRequests(); }, [p](bool v) { p->setIgnoreCTCPRequests(v); });
    m_ignoreCTCPSound = addCheckBox(QStringLiteral("ignoreCTCPSound"), tr("Ignore CTCP SOUND requests"),
                                    [p] { return p->ignoreCTCPSound(); }, [p](bool v) { p->setIgnoreCTCPSound(v); });
    // Uses toggled rather than clicked, so the SOUND box also follows changes made by setChecked.
    connect(m_ignoreCTCP, &QCheckBox::toggled, this, [this] { ignoreCTCPRequestsAction(); });

    addGroup(tr("DCC requests"), QStringLiteral("dccGroup"));
    addCheckBox(QStringLiteral("ignoreDCC"), tr("Ignore DCC requests"), [p] { return p->ignoreDCCRequests(); },
                [p](bool v) { p->setIgnoreDCCRequests(v); });
    addCheckBox(QStringLiteral("acceptDCCChat"), tr("Accept DCC chats by themselves"),
                [p] { return p->autoAcceptDCCChat(); }, [p](bool v) { p->setAutoAcceptDCCChat(v); });
    addCheckBox(QStringLiteral("acceptDCC"), tr("Accept DCC files by themselves"),
                [p] { return p->autoAcceptDCCRecv(); }, [p](bool v) { p->setAutoAcceptDCCRecv(v); });
    addCheckBox(QStringLiteral("acceptDCCAudioChat"), tr("Accept DCC audio chats by themselves"),
                [p] { return p->autoAcceptDCCAudioChat(); }, [p](bool v) { p->setAutoAcceptDCCAudioChat(v); });
    addCheckBox(QStringLiteral("openAudioChatGUI"), tr("Open the audio chat window"),
                [p] { return p->openAudioChatGUI(); }, [p](bool v) { p->setOpenAudioChatGUI(v); });
    // The activity window opens or closes when the page is left with a changed box.
    m_openDCCVisor = addCheckBox(QStringLiteral("openDCCVisor"), tr("Open the DCC activity window"),
                                 [p] { return p->openDCCVisor(); }, [this, p](bool v) {
                                     // Compares with the stored value, so it must run before
                                     // setOpenDCCVisor below; after that call the two would be
                                     // equal and the window would never open or close.
                                     if (v != p->openDCCVisor()) {
                                         QRDCCStatusMonitorServices* monitor = host()->dccStatusMonitor();
                                         // The host may have no monitor, in which case only the
                                         // preference changes. Closing is further limited to a
                                         // monitor that is already initialized.
                                         if (monitor && v)
                                             monitor->open();
                                         else if (monitor && monitor->isInitialized())
                                             monitor->close();
                                     }
                                     p->setOpenDCCVisor(v);
                                 });

    addGroup(tr("Received files"), QStringLiteral("receiveGroup"));
    m_dccRecvPath = new QComboBox;
    m_dccRecvPath->setObjectName(QStringLiteral("dccRecvPath"));
    currentForm()->addRow(tr("Save files in:"), m_dccRecvPath);
    // activated is emitted for a choice by the user and not for setCurrentIndex, so the code can
    // reset the index without calling the action again.
    connect(m_dccRecvPath, &QComboBox::activated, this, [this](int index) { dccRecvPathAction(index); });
    // Loading replaces an empty stored folder with the default in the preferences themselves, so
    // page and preferences start out with the same value.
    addBinding([this, p] {
        if (p->dccRecvFilePath().isEmpty())
            p->setDCCRecvFilePath(DefaultFolder);
        // Rebuilds the list in a fixed order that other methods count on: item 0 is the current
        // folder, item 1 the separator, which counts as an item, and item 2 "Other...". Item 0
        // starts blank and is filled by setReceiveFolder, which needs it to exist.
        m_dccRecvPath->clear();
        m_dccRecvPath->addItem(QString());
        m_dccRecvPath->insertSeparator(1);
        m_dccRecvPath->addItem(tr("Other..."));
        setReceiveFolder(p->dccRecvFilePath());
    }, [this, p] { p->setDCCRecvFilePath(receiveFolder()); });
    addCheckBox(QStringLiteral("openRecvFile"), tr("Open received files"), [p] { return p->dccOpenReceivedFile(); },
                [p](bool v) { p->setDCCOpenReceivedFile(v); });

    auto* autoBox = new QGroupBox(tr("When a file exists and the file is accepted by itself"));
    autoBox->setObjectName(QStringLiteral("autoRecvOperGroup"));
    auto* autoLayout = new QHBoxLayout(autoBox);
    m_autoRecvOper = new QButtonGroup(autoBox);
    // The position of a title is its button id and also the number stored in the preferences: 0
    // overwrites, 1 resumes, 2 refuses, 3 saves under a new name. Changing the order would change
    // the meaning of settings already stored.
    const QStringList autoTitles{tr("Overwrite"), tr("Resume"), tr("Refuse"), tr("Save under a new name")};
    for (int tag = 0; tag < autoTitles.size(); ++tag) {
        auto* radio = new QRadioButton(autoTitles[tag]);
        radio->setObjectName(QStringLiteral("autoRecvOper%1").arg(tag));
        m_autoRecvOper->addButton(radio, tag);
        autoLayout->addWidget(radio);
    }
    currentForm()->addRow(autoBox);
    auto* manualBox = new QGroupBox(tr("When a file exists and the file is accepted by me"));
    manualBox->setObjectName(QStringLiteral("manuallyRecvOperGroup"));
    auto* manualLayout = new QHBoxLayout(manualBox);
    m_manuallyRecvOper = new QButtonGroup(manualBox);
    // The numbers differ from those of the group above: here 0 refuses, 1 overwrites and 2 asks.
    const QStringList manualTitles{tr("Refuse"), tr("Overwrite"), tr("Ask")};
    for (int tag = 0; tag < manualTitles.size(); ++tag) {
        auto* radio = new QRadioButton(manualTitles[tag]);
        radio->setObjectName(QStringLiteral("manuallyRecvOper%1").arg(tag));
        m_manuallyRecvOper->addButton(radio, tag);
        manualLayout->addWidget(radio);
    }
    manualLayout->addStretch();
    currentForm()->addRow(manualBox);
    addBinding([this, p] {
        // button() returns null for a number without a radio button, so an unknown stored value
        // does not select anything on a new page.
        if (QAbstractButton* radio = m_autoRecvOper->button(p->dccAutoReceiveOperation()))
            radio->setChecked(true);
        if (QAbstractButton* radio = m_manuallyRecvOper->button(p->dccManuallyReceiveOperation()))
            radio->setChecked(true);
    }, [this, p] {
        // checkedId() is -1 when nothing is selected. Skipping the store then keeps an unknown
        // stored value instead of replacing it with -1.
        if (m_autoRecvOper->checkedId() >= 0)
            p->setDCCAutoReceiveOperation(m_autoRecvOper->checkedId());
        if (m_manuallyRecvOper->checkedId() >= 0)
            p->setDCCManuallyReceiveOperation(m_manuallyRecvOper->checkedId());
    });

    addGroup(tr("Connections"), QStringLiteral("dccConnectionGroup"));
    m_dccBufferSize = new QComboBox;
    m_dccBufferSize->setObjectName(QStringLiteral("dccBufferSize"));
    currentForm()->addRow(tr("Buffer size (bytes):"), m_dccBufferSize);
    addBinding([this, p] {
        // Clearing first keeps the sizes from piling up, along with any extra one added below, if
        // the page is loaded again.
        m_dccBufferSize->clear();
        for (int size : bufferSizes())
            m_dccBufferSize->addItem(QString::number(size), size);
        // A size stored by other means stays as it is unless another one is chosen.
        int index = m_dccBufferSize->findData(p->dccBufferSize());
        // A stored 3000 is not among the eight sizes, so findData gives -1; it is appended as the
        // ninth item and selected at index 8. A value of zero or less is not added and leaves the
        // box without a selection.
        if (index < 0 && p->dccBufferSize() > 0) {
            m_dccBufferSize->addItem(QString::number(p->dccBufferSize()), p->dccBufferSize());
            index = m_dccBufferSize->count() - 1;
        }
        m_dccBufferSize->setCurrentIndex(index);
    }, [this, p] {
        // Without a selection there is no size to read, and the stored one is left alone.
        if (m_dccBufferSize->currentIndex() >= 0)
            p->setDCCBufferSize(m_dccBufferSize->currentData().toInt());
    });
    m_dccMinPort = addIntField(QStringLiteral("dccMinPort"), tr("Lowest port:"), [p] { return p->dccMinPortNumber(); },
                               [p](int v) { p->setDCCMinPortNumber(v); },
                               integerIn(1024, 65535, tr("The lowest port")));
    m_dccMaxPort = addIntField(QStringLiteral("dccMaxPort"), tr("Highest port:"),
                               [p] { return p->dccMaxPortNumber(); }, [p](int v) { p->setDCCMaxPortNumber(v); },
                               integerIn(1024, 65535, tr("The highest port")));
    // Neither end of a range whose lowest port is above its highest is stored.
    const auto rangeCheck = [this](const QString&) -> QString {
        // The lambda ignores the text it is given and reads both fields, so the same check serves
        // either one. 5000 and 4000 give the message, while equal ports pass. If either field is
        // not a number, the check stays silent, because there is no range to compare.
        bool minOk = false;
        bool maxOk = false;
        const int minimum = m_dccMinPort->text().trimmed().toInt(&minOk);
        const int maximum = m_dccMaxPort->text().trimmed().toInt(&maxOk);
        if (minOk && maxOk && minimum > maximum)
            return tr("The lowest port (%1) cannot be above the highest port (%2).").arg(minimum).arg(maximum);
        return {};
    };
    addCheck(m_dccMinPort, rangeCheck);
    addCheck(m_dccMaxPort, rangeCheck);
    // The preference is unsigned 32 bit and the field takes an int. A stored 3000000000 is
    // therefore shown as 2147483647 rather than turning negative in the cast.
    addIntField(QStringLiteral("dccAcceptTimeout"), tr("Wait for an answer (seconds):"),
                [p] { return int(std::min<quint32>(p->dccAcceptTimeout(), 2147483647u)); },
                [p](int v) { p->setDCCAcceptTimeout(quint32(v)); },
                integerIn(1, 2147483647, tr("The time-out")));
    // The check trims the text just as the setter does, so spaces around an address are accepted
    // and then dropped. An empty field is valid and is stored as 0.0.0.0.
    m_realLocalAddress = addTextField(
        QStringLiteral("realLocalAddress"), tr("Local address:"), [p] { return p->dccLocalAddress(); },
        [p](const QString& v) { p->setDCCLocalAddress(v.trimmed().isEmpty() ? QStringLiteral("0.0.0.0") : v.trimmed()); },
        [](const QString& text) -> QString {
            if (text.trimmed().isEmpty() || isIPv4Address(text.trimmed()))
                return {};
            return tr("The local address must be an IPv4 address such as 192.0.2.7, or empty for 0.0.0.0.");
        });
    m_autoConfLocalAddress = addCheckBox(QStringLiteral("autoConfLocalAddress"), tr("Find my public address"),
                                         [p] { return p->dccAutoConfLocalAddress(); },
                                         [p](bool v) { p->setDCCAutoConfLocalAddress(v); });
    m_addressNote = new QLabel;
    m_addressNote->setObjectName(QStringLiteral("addressNote"));
    m_addressNote->setWordWrap(true);
    // Hidden until getExternalAddressAction has something to report.
    m_addressNote->hide();
    currentForm()->addRow(m_addressNote);
    // clicked is not emitted by setChecked, so loading a ticked box does not start an address
    // lookup; only the user's click does.
    connect(m_autoConfLocalAddress, &QCheckBox::clicked, this, [this] { getExternalAddressAction(); });

    addGroup(tr("File types"), QStringLiteral("fileTypesGroup"));
    addCheckBox(QStringLiteral("enableFilter"), tr("Refuse offers of the ticked file types"),
                [p] { return p->dccFileTypesEnabled(); }, [p](bool v) { p->setDCCFileTypesEnabled(v); });
    m_dccFileTable = new QTableWidget(0, 2);
    m_dccFileTable->setObjectName(QStringLiteral("dccFileTable"));
    m_dccFileTable->setHorizontalHeaderLabels({tr("Refuse"), tr("Type")});
    m_dccFileTable->horizontalHeader()->setStretchLastSection(true);
    m_dccFileTable->verticalHeader()->hide();
    m_dccFileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dccFileTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dccFileTable->setShowGrid(false);
    m_dccFileTable->setMinimumHeight(140);
    currentForm()->addRow(m_dccFileTable);
    // One signal covers both a changed tick and an edited pattern; the column tells
    // tableItemChanged which it was. It also fires while reloadTable fills the cells.
    connect(m_dccFileTable, &QTableWidget::cellChanged, this, [this](int row, int column) {
        tableItemChanged(row, column);
    });
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add"));
    add->setObjectName(QStringLiteral("addButton"));
    auto* remove = new QPushButton(tr("Remove"));
    remove->setObjectName(QStringLiteral("removeButton"));
    auto* restore = new QPushButton(tr("Restore Defaults"));
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(restore);
    currentForm()->addRow(buttons);
    connect(add, &QPushButton::clicked, this, [this] { addTypeAction(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeTypeAction(); });
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaultsAction(); });
}

// Needs the CTCP box to hold its loaded value already, since the first call reads it. That call is
// made directly because a box that keeps its state on loading emits no toggled.
void QRPondrelPane::loadExtra()
{
    ignoreCTCPRequestsAction();
    // From here on the actions work on this copy, and the preferences keep their own rows until
    // storeExtra.
    m_dccFileTypes = preferences()->dccFileTypes();
    reloadTable();
}

void QRPondrelPane::storeExtra()
{
    // A row whose pattern was emptied matches nothing: it is not kept.
    QList<QVariantMap> rows;
    // as_const keeps the loop from detaching the shared list. Dropped rows leave only the stored
    // list; m_dccFileTypes keeps them, so it still matches the table row for row.
    for (const QVariantMap& row : std::as_const(m_dccFileTypes))
        if (!row.value(QStringLiteral("Type")).toString().trimmed().isEmpty())
            rows.append(row);
    preferences()->setDCCFileTypes(rows);
}

void QRPondrelPane::ignoreCTCPRequestsAction()
{
    // Ignoring all CTCP requests covers SOUND too. The box is only disabled, so its own tick
    // survives and is usable again later.
    m_ignoreCTCPSound->setEnabled(!m_ignoreCTCP->isChecked());
}

QString QRPondrelPane::receiveFolder() const
{
    // Reads the folder from the item's data, not its text, because the text is just the short
    // title.
    return m_dccRecvPath->itemData(0).toString();
}

void QRPondrelPane::setReceiveFolder(const QString& folder)
{
    // The title alone cannot tell two folders of the same name apart, so the full folder goes into
    // the data, for storing, and into the tooltip, for the user.
    m_dccRecvPath->setItemText(0, folderTitle(folder));
    m_dccRecvPath->setItemData(0, folder);
    m_dccRecvPath->setItemData(0, folder, Qt::ToolTipRole);
    m_dccRecvPath->setCurrentIndex(0);
}

void QRPondrelPane::dccRecvPathAction(int index)
{
    // "Other..." is the last item. Choosing anything else just brings the selection back to the
    // folder in item 0.
    if (index != m_dccRecvPath->count() - 1) {
        m_dccRecvPath->setCurrentIndex(0);
        return;
    }
    // Reset before the dialog opens, so cancelling it leaves the current folder showing instead of
    // "Other...".
    m_dccRecvPath->setCurrentIndex(0);
    QString start = receiveFolder();
    // The dialog does not expand a tilde, so "~/Documents/" is turned into a path under the home
    // folder. This changes only the starting point, not the stored form.
    if (start.startsWith(QLatin1Char('~')))
        start = QDir::homePath() + start.mid(1);
    auto* panel = new QFileDialog(mainView(), tr("Choose"), start);
    panel->setObjectName(QStringLiteral("dccRecvPathPanel"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, tr("Choose"));
    // open() returns at once and the dialog lives on after this method, so it has to delete itself
    // when it closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& folder) { setReceiveFolder(folder); });
    // A chosen folder reaches item 0 through the connection above and the preferences only when
    // the binding stores it.
    panel->open();
}

void QRPondrelPane::reloadTable()
{
    // setItem emits cellChanged. Without the flag, tableItemChanged would write half-filled rows
    // back into the list being read.
    m_filling = true;
    m_dccFileTable->setRowCount(int(m_dccFileTypes.size()));
    for (int row = 0; row < m_dccFileTypes.size(); ++row) {
        auto* state = new QTableWidgetItem;
        // The flags leave out ItemIsEditable, so this cell can be ticked but not typed into.
        state->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Going through text accepts "1" and the number 1 alike. A missing entry gives an empty
        // string, which converts to 0 and leaves the box unticked.
        state->setCheckState(m_dccFileTypes[row].value(QStringLiteral("Ignore")).toString().toInt() != 0
                                 ? Qt::Checked
                                 : Qt::Unchecked);
        m_dccFileTable->setItem(row, StateColumn, state);
        m_dccFileTable->setItem(row, TypeColumn,
                                new QTableWidgetItem(m_dccFileTypes[row].value(QStringLiteral("Type")).toString()));
    }
    m_filling = false;
}

void QRPondrelPane::tableItemChanged(int row, int column)
{
    // Besides skipping changes made by reloadTable, this keeps the row inside m_dccFileTypes
    // before it is used as an index.
    if (m_filling || row < 0 || row >= m_dccFileTypes.size())
        return;
    QTableWidgetItem* item = m_dccFileTable->item(row, column);
    if (!item)
        return;
    // The tick is stored as the text "1" or "0", the same form addTypeAction uses. A pattern is
    // trimmed here, and an emptied one stays in the list until storeExtra leaves it out.
    if (column == StateColumn)
        m_dccFileTypes[row].insert(QStringLiteral("Ignore"),
                                   QString::number(item->checkState() == Qt::Checked ? 1 : 0));
    else if (column == TypeColumn)
        m_dccFileTypes[row].insert(QStringLiteral("Type"), item->text().trimmed());
}

void QRPondrelPane::addTypeAction()
{
    const int row = m_dccFileTable->currentRow();
    if (row < 0 || m_dccFileTable->selectionModel()->selectedRows().isEmpty())
        return;
    // Inserting at the selected index pushes the selected row down: with row 2 selected, the new
    // entry becomes row 2 and the old one row 3. The same number therefore selects and edits the
    // new entry after the reload.
    m_dccFileTypes.insert(row, QVariantMap{{QStringLiteral("Type"), QStringLiteral("<*.ext>")},
                                           {QStringLiteral("Ignore"), QStringLiteral("1")}});
    reloadTable();
    m_dccFileTable->setCurrentCell(row, TypeColumn);
    m_dccFileTable->selectRow(row);
    // The placeholder is opened for typing at once, and the finished text comes back through
    // tableItemChanged.
    m_dccFileTable->editItem(m_dccFileTable->item(row, TypeColumn));
}

void QRPondrelPane::removeTypeAction()
{
    const int row = m_dccFileTable->currentRow();
    // The current row can outlast the selection, so both are tested; without a selected row the
    // user hears a beep and nothing is removed.
    if (row < 0 || row >= m_dccFileTypes.size() || m_dccFileTable->selectionModel()->selectedRows().isEmpty()) {
        host()->beep();
        return;
    }
    m_dccFileTypes.removeAt(row);
    reloadTable();
}

void QRPondrelPane::restoreDefaultsAction()
{
    // Replaces the pane's copy, including rows the user added. The preferences take the defaults
    // over when storeExtra runs.
    m_dccFileTypes = QuorPreferences::defaultDCCFileTypes();
    reloadTable();
}

void QRPondrelPane::getExternalAddressAction()
{
    // Clears away a note from an earlier click before deciding whether a new one is needed.
    m_addressNote->hide();
    // Unticking the box starts no lookup and leaves the address in the field as it is.
    if (!m_autoConfLocalAddress->isChecked())
        return;
    const QString service = preferences()->externalAddressBaseURL();
    // A false result means that no lookup was started, so the note explains why. Otherwise the
    // address arrives through the callback.
    if (!QRExternalIP::getExternalIPWithDelegate(service, this,
                                                 [this](const QString& address) { externalIPDidGet(address); })) {
        m_addressNote->setText(tr("No public address service is set up (Connection page): the address is not looked up."));
        m_addressNote->show();
    }
}

void QRPondrelPane::externalIPDidGet(const QString& address)
{
    // Only the field changes here; the address reaches the preferences through the field's own
    // setter, like one typed by hand.
    m_realLocalAddress->setText(address);
}

// The plug-in's root object: a fresh pane each time the page is shown.
class QRPondrelPaneFactory : public QObject, public QRPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRPreferencePaneFactory_iid)
    Q_INTERFACES(QRPreferencePaneFactory)
public:
    QRPreferencePane* createPane() override { return new QRPondrelPane; }
};

#include "QRPondrelPane.moc"
