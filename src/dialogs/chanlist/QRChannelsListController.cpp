/*
 * Runs one LIST request at a time and shows its replies in a table. refresh copies the filter
 * fields into the model, observes the connection's notifications and sends the command;
 * entryReceived feeds the model, and tick publishes what has gathered each second. The end of the
 * list, a closed connection, Clear and closing the window all go through stopListing, which leaves
 * the rows and m_connection alone. Thus m_connection outlives the listing, and joins and name
 * requests go to the server the rows came from, even if another connection has become the current
 * one.
 */
#include "QRChannelsListController.h"
#include "QRChannelListModel.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "TextAttributes.h"
#include "QRCloseShortcut.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

namespace {

// Becomes null by itself when the window is destroyed, for instance along with its parent, so that
// showShared then makes a new one.
QPointer<QRChannelsListController> g_shared;

// The topic column draws a topic with its IRC styles: its colours, bold and underline, in the
// table's font.
class QRTopicDelegate : public QStyledItemDelegate {
public:
    QRTopicDelegate(const QRChannelListModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    // Cells of other columns, and topics without a styled copy, go to the standard painting. For
    // the rest the style draws the cell without its text, and the text is laid out and drawn on
    // top by hand.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The pointer reaches into the model's own row. It holds for this call only, as the next
        // model reset may move or drop the entry.
        const AttributedText* styled = index.column() == QRChannelListModel::TopicColumn && index.row() < m_model->rowCount()
                                           ? &m_model->entryAt(index.row()).styledTopic
                                           : nullptr;
        if (!styled || styled->isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = styled->string();
        // Emptied so that the style draws background, selection and focus but not the plain topic,
        // which would otherwise show under the styled one.
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
        const bool selected = option.state & QStyle::State_Selected;
        QList<QTextLayout::FormatRange> ranges;
        for (const AttributedText::Run& run : styled->runs()) {
            QTextCharFormat format;
            const AttributedText::Attributes& a = run.attributes;
            // Only bold and italic are taken from the run's font; family and size stay those of
            // the table, so that styled and plain rows match.
            if (const auto f = a.constFind(TextAttributes::Font); f != a.cend()) {
                const QFont font = f->value<QFont>();
                QFont shown = item.font;
                shown.setBold(font.bold());
                shown.setItalic(font.italic());
                format.setFont(shown);
            }
            if (const auto fg = a.constFind(TextAttributes::ForegroundColor); fg != a.cend())
                format.setForeground(fg->value<QColor>());
            if (const auto bg = a.constFind(TextAttributes::BackgroundColor); bg != a.cend())
                format.setBackground(bg->value<QColor>());
            if (a.value(TextAttributes::UnderlineStyle).toInt() != 0)
                format.setFontUnderline(true);
            // The run positions count characters of styled->string(), so the layout below must be
            // given that same text, unaltered.
            ranges.append({int(run.range.location), int(run.range.length), format});
        }
        QTextLayout layout(text, item.font);
        layout.setFormats(ranges);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(wrap);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // The width is far beyond any cell so that the topic stays on one line; the clip rectangle
        // below cuts off what does not fit.
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        painter->save();
        painter->setClipRect(area);
        // The pen colours the characters whose run sets no foreground. A run with its own colour
        // keeps it, in a selected row too.
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const qreal y = area.top() + (area.height() - (line.isValid() ? line.height() : 0)) / 2;
        layout.draw(painter, QPointF(area.left(), y));
        painter->restore();
    }

private:
    const QRChannelListModel* m_model;
};

} // namespace

// parent counts only when the window is made; later calls leave it as it was. The callback is
// replaced on every call, so the latest caller's is used.
QRChannelsListController* QRChannelsListController::showShared(QWidget* parent, AddToFavourites addToFavourites)
{
    if (!g_shared)
        g_shared = new QRChannelsListController(parent);
    g_shared->setAddToFavourites(std::move(addToFavourites));
    g_shared->show();
    g_shared->raise();
    g_shared->activateWindow();
    return g_shared;
}

QRChannelsListController* QRChannelsListController::shared()
{
    return g_shared;
}

// Builds the window idle. No request is sent here: the table stays empty until refresh runs.
QRChannelsListController::QRChannelsListController(QWidget* parent, QuorConnectionController* connections)
    : QWidget(parent, Qt::Window),
      m_connections(connections ? connections : QuorConnectionController::sharedConnectionController()),
      m_model(new QRChannelListModel(this)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("QuorChannelsListWindow"));
    QRCloseShortcut::install(this);
    setWindowTitle(tr("Channel List"));

    m_containsField = new QLineEdit(this);
    m_containsField->setObjectName(QStringLiteral("containsField"));
    m_containsField->setPlaceholderText(tr("Text to look for"));
    m_channelRadio = new QRadioButton(tr("in the channel name"), this);
    m_channelRadio->setObjectName(QStringLiteral("channelRadio"));
    m_channelRadio->setChecked(true);
    m_topicRadio = new QRadioButton(tr("in the topic"), this);
    m_topicRadio->setObjectName(QStringLiteral("topicRadio"));
    m_minUsers = new QSpinBox(this);
    m_minUsers->setObjectName(QStringLiteral("minUsersField"));
    m_maxUsers = new QSpinBox(this);
    m_maxUsers->setObjectName(QStringLiteral("maxUsersField"));
    for (QSpinBox* box : {m_minUsers, m_maxUsers}) {
        box->setRange(0, INT_MAX);
        box->setValue(0);
    }
    m_refreshButton = new QPushButton(tr("&Refresh"), this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_clearButton = new QPushButton(tr("Clear"), this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // With a range of 0 to 1 and the value 0 the bar is empty and still; showProgress switches to
    // the busy range.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(120);
    // Idle, an empty bar reads as a field to type in: it shows only while a list comes, and keeps
    // its room meanwhile so that the buttons stay where they are.
    QSizePolicy progressPolicy = m_progress->sizePolicy();
    // Without this the layout would close the gap whenever the bar is hidden.
    progressPolicy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(progressPolicy);
    m_progress->hide();

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("channelsTable"));
    m_table->setModel(m_model);
    // The view does not take ownership of a delegate, so the table is made its parent, which
    // deletes it.
    m_table->setItemDelegateForColumn(QRChannelListModel::TopicColumn, new QRTopicDelegate(m_model, m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    // Matches the order the model starts with. The view's own sorting is not turned on;
    // headerClicked sorts the model and sets the arrow.
    m_table->horizontalHeader()->setSortIndicator(QRChannelListModel::ChannelColumn, Qt::AscendingOrder);
    m_table->setColumnWidth(QRChannelListModel::ChannelColumn, 160);
    m_table->setColumnWidth(QRChannelListModel::UsersColumn, 60);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &QRChannelsListController::headerClicked);
    connect(m_table, &QTableView::doubleClicked, this, &QRChannelsListController::joinChannel);

    m_statsField = new QLabel(this);
    m_statsField->setObjectName(QStringLiteral("statsField"));
    // The totals grow as the list comes: they never widen the window nor push the buttons.
    m_statsField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statsField->setMinimumWidth(0);
    m_joinButton = new QPushButton(tr("Join"), this);
    m_joinButton->setObjectName(QStringLiteral("joinButton"));
    m_usersButton = new QPushButton(tr("Users"), this);
    m_usersButton->setObjectName(QStringLiteral("usersButton"));
    m_favouritesButton = new QPushButton(tr("Add to Favorites"), this);
    m_favouritesButton->setObjectName(QStringLiteral("favouritesButton"));
    m_saveButton = new QPushButton(tr("Save..."), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(tr("Contains:"), this), 0, 0);
    filters->addWidget(m_containsField, 0, 1, 1, 3);
    filters->addWidget(m_channelRadio, 1, 1);
    filters->addWidget(m_topicRadio, 1, 2);
    filters->addWidget(new QLabel(tr("Users at least:"), this), 2, 0);
    filters->addWidget(m_minUsers, 2, 1);
    filters->addWidget(new QLabel(tr("at most (0: any):"), this), 2, 2);
    filters->addWidget(m_maxUsers, 2, 3);
    auto* top = new QHBoxLayout;
    top->addLayout(filters, 1);
    auto* topButtons = new QVBoxLayout;
    topButtons->addWidget(m_refreshButton);
    topButtons->addWidget(m_clearButton);
    topButtons->addWidget(m_progress);
    topButtons->addStretch(1);
    top->addLayout(topButtons);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_statsField, 1);
    bottom->addWidget(m_joinButton);
    bottom->addWidget(m_usersButton);
    bottom->addWidget(m_favouritesButton);
    bottom->addWidget(m_saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    resize(620, 460);

    connect(m_refreshButton, &QPushButton::clicked, this, &QRChannelsListController::refresh);
    connect(m_clearButton, &QPushButton::clicked, this, &QRChannelsListController::clearAll);
    connect(m_joinButton, &QPushButton::clicked, this, &QRChannelsListController::joinChannel);
    connect(m_usersButton, &QPushButton::clicked, this, &QRChannelsListController::showUsers);
    connect(m_favouritesButton, &QPushButton::clicked, this, &QRChannelsListController::addToFavorites);
    connect(m_saveButton, &QPushButton::clicked, this, &QRChannelsListController::saveList);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &QRChannelsListController::tick);

    // Observes the closing of any connection for the whole life of the window, as stopListing
    // removes only the two list observers. The handler therefore checks that a listing runs and
    // that the closed connection is the listed one, or that the listed one is already gone.
    NotificationCenter::defaultCenter()->addObserver(
        this, QuorConnectionController::ConnectionDidClose, nullptr, [this](const Notification& n) {
            if (m_listing && (!m_connection || n.object.data() == static_cast<QObject*>(m_connection.data()))) {
                // Cleared before listDidEnd, so that stopListing does not call into the connection
                // that has closed. The rows received so far are still shown.
                m_connection = nullptr;
                listDidEnd();
            }
        });
    m_statsField->setText(m_model->statsLine());
    setControlsEnabled(true);
}

// The observers go first, so that no notification reaches a window being taken down. stopListing
// follows while the timer and m_connection still exist, and takes back the waiting flag set on the
// connection.
QRChannelsListController::~QRChannelsListController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    stopListing();
    // The child widgets are deleted by the base class, after this class's members are gone. A
    // signal sent by one of them then would run a slot on a half-destroyed window.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// m_connection is kept after a list ends, so it may since have been deleted, dropped from the
// registry or lost its registration. Each case gives null, and the callers then do nothing.
IRCConnection* QRChannelsListController::liveConnection() const
{
    IRCConnection* connection = m_connection;
    if (!connection || (m_connections && !m_connections->contextExists(connection)) || !connection->isRegistered())
        return nullptr;
    return connection;
}

bool QRChannelsListController::refresh()
{
    auto* connection = m_connections ? qobject_cast<IRCConnection*>(m_connections->currentConnection()) : nullptr;
    // qobject_cast also accepts subclasses; comparing the class name admits IRCConnection itself
    // and nothing derived from it. A refusal returns before stopListing, so a running list and the
    // rows shown stay untouched.
    if (!connection || qstrcmp(connection->metaObject()->className(), "IRCConnection") != 0 ||
        !connection->isRegistered()) {
        m_statsField->setText(tr("Not connected to an IRC server: nothing to list."));
        return false;
    }
    // Must come before m_connection is replaced: it takes the waiting flag back from the
    // connection listed until now.
    stopListing();
    m_connection = connection;
    QRChannelListModel::Filter filter;
    filter.minUsers = m_minUsers->value();
    filter.maxUsers = m_maxUsers->value();
    filter.contains = m_containsField->text();
    filter.inChannelName = m_channelRadio->isChecked();
    m_model->begin(filter);
    // The observers, m_listing and the waiting flag are all in place before LIST is sent, so that
    // the first reply already finds them; entryReceived drops entries while m_listing is false.
    NotificationCenter* center = NotificationCenter::defaultCenter();
    // Only the listed connection's replies count.
    center->addObserver(this, IRCConnection::ChannelEntryDidReceiving, connection,
                        [this](const Notification& n) { entryReceived(n); });
    center->addObserver(this, IRCConnection::ChannelListDidEnd, connection, [this](const Notification&) { listDidEnd(); });
    m_listing = true;
    connection->setWaitForChannelsList(true);
    m_timer->start();
    connection->sendCommand(QStringLiteral("LIST"));
    m_statsField->setText(m_model->statsLine());
    showProgress(true);
    setControlsEnabled(false);
    return true;
}

void QRChannelsListController::entryReceived(const Notification& n)
{
    // Tests the sender again although the observer was added for one connection: an entry is taken
    // only during a listing and from the connection listed now.
    if (m_listing && n.object.data() == static_cast<QObject*>(m_connection.data()))
        m_model->addEntry(n.userInfo.value(QStringLiteral("Tokens")).toStringList());
}

// The totals grow with each addEntry, but label and rows are renewed together here, so the numbers
// agree with the table.
void QRChannelsListController::tick()
{
    m_model->flush();
    m_statsField->setText(m_model->statsLine());
}

// Can be called at any time, also when nothing is listed. It does not flush: entries still waiting
// in the model are left to the caller, which shows them with tick or drops them with begin.
void QRChannelsListController::stopListing()
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->removeObserver(this, IRCConnection::ChannelEntryDidReceiving);
    center->removeObserver(this, IRCConnection::ChannelListDidEnd);
    m_timer->stop();
    // The flag is taken back only if this window set it and the connection still exists, so
    // m_listing may be cleared only after this test.
    if (m_listing && m_connection)
        m_connection->setWaitForChannelsList(false);
    m_listing = false;
}

void QRChannelsListController::listDidEnd()
{
    stopListing();
    // The timer has just been stopped, so entries that came since its last tick, say in the final
    // 400 ms, would otherwise never be shown.
    tick();
    showProgress(false);
    setControlsEnabled(true);
}

void QRChannelsListController::clearAll()
{
    stopListing();
    m_connection = nullptr;
    // An empty filter replaces the model's, but the fields keep their contents and the next
    // refresh reads them again. With m_connection null, join and names have no target until then.
    m_model->begin({});
    m_statsField->setText(m_model->statsLine());
    showProgress(false);
    setControlsEnabled(true);
}

void QRChannelsListController::showProgress(bool running)
{
    // A range of 0 to 0 makes Qt draw a moving busy bar, as the length of the list is not known
    // beforehand.
    m_progress->setRange(0, running ? 0 : 1);
    m_progress->setValue(0);
    m_progress->setVisible(running);
}

// Locks what belongs to the request while a list comes, so that the fields keep showing the filter
// in force. Join, Users and Add to Favorites are left out and work on rows already shown.
void QRChannelsListController::setControlsEnabled(bool enabled)
{
    m_refreshButton->setEnabled(enabled);
    m_clearButton->setEnabled(enabled);
    m_minUsers->setReadOnly(!enabled);
    m_maxUsers->setReadOnly(!enabled);
    m_containsField->setReadOnly(!enabled);
    m_channelRadio->setEnabled(enabled);
    m_topicRadio->setEnabled(enabled);
    m_saveButton->setEnabled(enabled);
}

void QRChannelsListController::headerClicked(int section)
{
    const auto column = QRChannelListModel::Column(section);
    // A click on the sorted column turns the direction round; another column takes over the
    // present one. From channels descending, a click on Users gives users descending, and a second
    // click ascending.
    const bool ascending = column == m_model->sortColumn() ? !m_model->ascending() : m_model->ascending();
    m_model->sortBy(column, ascending);
    m_table->horizontalHeader()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QString QRChannelsListController::selectedChannel() const
{
    const QModelIndex index = m_table->currentIndex();
    // The current index can remain on a row that is no longer selected, so both are required;
    // otherwise the result is empty and the actions do nothing.
    if (!index.isValid() || !m_table->selectionModel()->isRowSelected(index.row(), {}))
        return QString();
    return m_model->entryAt(index.row()).channel;
}

// Serves the button and a double click on a row. The channel is joined on the listed connection,
// whichever is current now.
void QRChannelsListController::joinChannel()
{
    const QString channel = selectedChannel();
    IRCConnection* connection = liveConnection();
    if (channel.isEmpty() || !connection)
        return;
    connection->sendJOIN(channel, QString(), JoinAsker::User);
}

// Only sends the request; nothing in this window takes the answer.
void QRChannelsListController::showUsers()
{
    const QString channel = selectedChannel();
    IRCConnection* connection = liveConnection();
    if (channel.isEmpty() || !connection)
        return;
    connection->sendNAMES(channel);
}

void QRChannelsListController::addToFavorites()
{
    const QString channel = selectedChannel();
    // Needs no live connection, unlike joining. The callback is tested because calling an empty
    // std::function throws.
    if (!channel.isEmpty() && m_addToFavourites)
        m_addToFavourites(channel);
}

void QRChannelsListController::saveList()
{
    // With no rows the dialog does not open at all. An empty path below means that the user
    // cancelled it.
    if (m_model->rowCount() == 0)
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the channel list"), QString(), tr("Text (*.txt)"));
    if (!path.isEmpty())
        saveListTo(path);
}

bool QRChannelsListController::saveListTo(const QString& path)
{
    QString error;
    if (m_model->save(path, &error))
        return true;
    // The two-argument arg fills both places in one pass, so a path that itself contains %2 is
    // shown as it is.
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Channel List"),
                                  tr("The list could not be saved to %1: %2").arg(path, error), QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("saveFailedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // open returns at once, so false reaches the caller while the alert is still on screen; the
    // alert deletes itself when closed.
    alert->open();
    return false;
}

void QRChannelsListController::closeEvent(QCloseEvent* event)
{
    // The rows stay, those received since the last refresh too; what still comes is no longer taken.
    const bool listing = m_listing;
    // Clears m_listing, which is why its value was read beforehand. m_connection stays, so if the
    // window is shown again its rows can still be joined.
    stopListing();
    if (listing)
        tick();
    showProgress(false);
    setControlsEnabled(true);
    QWidget::closeEvent(event);
}
