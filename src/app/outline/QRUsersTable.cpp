#include "QRUsersTable.h"

#include "QRUsersTableModel.h"
#include "QRToolTipView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelection>
#include <QFontMetrics>
#include <QSet>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace {

// Disconnects what the kit's header hears of the model's rows being inserted, removed or moved.
void stopHearingOfRows(const QAbstractItemModel* model, QHeaderView* header)
{
    QObject::disconnect(model, &QAbstractItemModel::rowsInserted, header, nullptr);
    QObject::disconnect(model, &QAbstractItemModel::rowsAboutToBeRemoved, header, nullptr);
    QObject::disconnect(model, &QAbstractItemModel::rowsRemoved, header, nullptr);
    QObject::disconnect(model, &QAbstractItemModel::rowsAboutToBeMoved, header, nullptr);
    QObject::disconnect(model, &QAbstractItemModel::rowsMoved, header, nullptr);
}

// The table's row header (never shown): every row has the one height and no row is hidden or
// moved by hand, so the header only has to know how many rows there are. The widget kit's header
// walks all its sections for each inserted or removed row, and twice for each moved one: in a
// channel of twenty thousand that walk was most of a join's, a part's or a nick change's cost.
// This one follows the rows' number by growing or shrinking at its end, and leaves moves alone.
class UsersTableRowHeader : public QHeaderView {
public:
    explicit UsersTableRowHeader(const QHeaderView& shape, QWidget* parent) : QHeaderView(Qt::Vertical, parent)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(shape.minimumSectionSize());
        setDefaultSectionSize(shape.defaultSectionSize());
    }

    void setModel(QAbstractItemModel* model) override
    {
        if (model == this->model())
            return;
        if (QAbstractItemModel* old = this->model())
            disconnect(old, nullptr, this, nullptr);
        QHeaderView::setModel(model);
        if (!model)
            return;
        stopHearingOfRows(model, this);
        connect(model, &QAbstractItemModel::rowsInserted, this, &UsersTableRowHeader::followRowCount);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &UsersTableRowHeader::followRowCount);
    }

    // A layout the table posted first follows the rows the same way: the kit's own would shrink
    // the header by walking all its sections.
    void doItemsLayout() override
    {
        followRowCount();
        QHeaderView::doItemsLayout();
    }

private:
    void followRowCount()
    {
        if (!model())
            return;
        const int rows = model()->rowCount(rootIndex());
        const int sections = count();
        if (rows == sections)
            return;
        if (rows == 0)
            initializeSections(); // empties the header
        else
            initializeSections(std::min(sections, rows - 1), rows - 1);
    }
};

// The table's column header: its sections are the model's two columns and their widths follow
// the view's width, never its rows. The kit's header also hears of every row inserted, removed
// or moved: a move posts a layout of the header, which the next mode change's dataChanged ran at
// once (one layout of the header per nick change or mode change that moved a row). This one
// leaves the rows to the table and the row header.
//
// The table reads the header's height from its size hint, which the kit measures again from the
// titles each time a title changes: the users count in the title changes at every turn of a
// busy channel, and a count's digits do not change how tall the title is. The hint is measured
// again when anything else in the titles, their sort indicator, the model, font or style changed.
class UsersTableColumnHeader : public QHeaderView {
public:
    explicit UsersTableColumnHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    void setModel(QAbstractItemModel* model) override
    {
        if (model == this->model())
            return;
        m_hint = QSize();
        QHeaderView::setModel(model);
        if (!model)
            return;
        stopHearingOfRows(model, this);
    }

    QSize sizeHint() const override
    {
        QString key = hintKey();
        if (!m_hint.isValid() || key != m_hintKey || style() != m_hintStyle) {
            m_hint = QHeaderView::sizeHint();
            m_hintKey = std::move(key);
            m_hintStyle = style();
        }
        return m_hint;
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::ApplicationFontChange:
        case QEvent::Polish:
            m_hint = QSize();
            break;
        default:
            break;
        }
        return QHeaderView::event(event);
    }

private:
    // The titles with their digits as zeros, the sections shown and the sort indicator.
    QString hintKey() const
    {
        QString titles;
        const QAbstractItemModel* shown = model();
        for (int section = 0; shown && section < count(); ++section) {
            titles += isSectionHidden(section) ? u'-' : u'|';
            titles += shown->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        for (QChar& unit : titles) {
            if (unit >= u'1' && unit <= u'9')
                unit = u'0';
        }
        return QString::number(quintptr(shown), 16) + u'|' + QString::number(count()) + u'|'
            + QString::number(isSortIndicatorShown() ? sortIndicatorSection() : -2) + u'|'
            + QString::number(int(sortIndicatorOrder())) + titles;
    }

    mutable QSize m_hint;
    mutable QString m_hintKey;
    mutable const QStyle* m_hintStyle = nullptr;
};

} // namespace

QRUsersTable::QRUsersTable(QWidget* parent)
    : QRTableView(parent), m_model(new QRUsersTableModel(this)), m_tooltipWin(std::make_unique<QRToolTipView>())
{
    setObjectName(QStringLiteral("QRUsersTable"));
    setVerticalHeader(new UsersTableRowHeader(*verticalHeader(), this));
    setHorizontalHeader(new UsersTableColumnHeader(this));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Nicks dragged out go to the input line (or wherever takes them).
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QRUsersTableModel::StatusColumn, QHeaderView::Fixed);
    horizontalHeader()->resizeSection(QRUsersTableModel::StatusColumn, 22);
    horizontalHeader()->setSectionResizeMode(QRUsersTableModel::UsersColumn, QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);

    m_tooltipWin->setObjectName(QStringLiteral("QRUsersTableTip"));
    m_tooltipWin->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tooltipWin->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tooltipWin->setWindowOpacity(0.9);
    m_tooltipWin->resize(100, 50);
    viewport()->setMouseTracking(true);
    m_timer.setInterval(TipIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &QRUsersTable::updateToolTip);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            resetToolTip();
    });
}

QRUsersTable::~QRUsersTable()
{
    m_timer.stop();
}

QList<IRCUser> QRUsersTable::selectedUsers() const
{
    // The changes waiting for the frame are applied first: the user acts on the members as they are.
    m_model->applyPending();
    QList<IRCUser> users;
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows)
        users.append(m_model->userAtRow(index.row()));
    return users;
}

QStringList QRUsersTable::nickOfSelectedUsers() const
{
    QStringList nicks;
    for (const IRCUser& user : selectedUsers())
        nicks.append(user.nick());
    return nicks;
}

int QRUsersTable::numberOfSelectedUsers() const
{
    m_model->applyPending();
    return int(selectionModel()->selectedRows().size());
}

void QRUsersTable::reloadKeepingSelection()
{
    QSet<int> selected;
    for (const IRCUser& user : selectedUsers())
        selected.insert(user.uniqueID());
    m_rowIndex = -1;
    m_model->reload();
    if (selected.isEmpty())
        return;
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (selected.contains(m_model->userAtRow(row).uniqueID()))
            selection.select(m_model->index(row, 0), m_model->index(row, QRUsersTableModel::ColumnCount - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

int QRUsersTable::usersColumnWidthNeeded(int limit, const QStringList& nicks) const
{
    const QFontMetrics metrics = fontMetrics();
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    int needed = horizontalHeader()->sectionSizeHint(QRUsersTableModel::UsersColumn);
    const auto measure = [&](const QString& nick) {
        needed = std::max(needed, metrics.horizontalAdvance(nick) + margins);
        return needed >= limit;
    };
    if (!nicks.isEmpty()) {
        for (const QString& nick : nicks) {
            if (measure(nick))
                break;
        }
    } else {
        m_model->applyPending();
        // A big channel soon has a nick as wide as the limit: the rest is not measured.
        for (int row = 0, rows = m_model->rowCount(); row < rows; ++row) {
            if (measure(m_model->userAtRow(row).nick()))
                break;
        }
    }
    return std::min(needed, std::max(limit, 0));
}

void QRUsersTable::resetToolTip()
{
    m_timer.stop();
    m_tooltipWin->hide();
    m_rowIndex = -1;
}

void QRUsersTable::moveTipToPointer()
{
    m_tooltipWin->move(QCursor::pos() + TipOffset);
}

void QRUsersTable::updateToolTip()
{
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    const int row = viewport()->rect().contains(at) ? rowAt(at.y()) : -1;
    if (row < 0 || row >= m_model->rowCount()) {
        m_tooltipWin->hide();
        m_rowIndex = -1;
        return;
    }
    if (row != m_rowIndex) {
        m_tooltipWin->showInfoForUser(m_model->userAtRow(row));
        m_rowIndex = row;
    }
    if (!m_tooltipWin->isVisible() && isActiveWindow()) {
        // Where windows are placed relative to a parent (Wayland) the tip needs this one.
        m_tooltipWin->winId();
        if (QWindow* tip = m_tooltipWin->windowHandle())
            tip->setTransientParent(window()->windowHandle());
        moveTipToPointer();
        m_tooltipWin->show();
    }
}

bool QRUsersTable::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (QApplication::applicationState() == Qt::ApplicationActive)
            m_timer.start();
        break;
    case QEvent::Leave:
        resetToolTip();
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
        if (m_tooltipWin->isVisible())
            moveTipToPointer();
        if (!m_timer.isActive() && QApplication::applicationState() == Qt::ApplicationActive)
            m_timer.start();
        break;
    default:
        break;
    }
    return QRTableView::viewportEvent(event);
}

void QRUsersTable::focusOutEvent(QFocusEvent* event)
{
    // A menu taking the focus for a moment is not leaving the list.
    if (event->reason() != Qt::PopupFocusReason)
        resetToolTip();
    QRTableView::focusOutEvent(event);
}

void QRUsersTable::startDrag(Qt::DropActions supportedActions)
{
    resetToolTip();
    m_model->applyPending();
    QRTableView::startDrag(supportedActions);
}

QList<QAction*> QRUsersTable::standardMenuActions()
{
    if (!m_copyAction) {
        m_copyAction = new QAction(tr("Copy"), this);
        connect(m_copyAction, &QAction::triggered, this, [this] {
            const QStringList nicks = nickOfSelectedUsers();
            if (!nicks.isEmpty())
                QApplication::clipboard()->setText(nicks.join(QStringLiteral(", ")));
        });
    }
    m_copyAction->setEnabled(!nickOfSelectedUsers().isEmpty());
    return {m_copyAction};
}

void QRUsersTable::contextMenuEvent(QContextMenuEvent* event)
{
    resetToolTip();
    m_model->applyPending();
    Q_EMIT usersListPopupRequested(event->globalPos());
    event->accept();
}
