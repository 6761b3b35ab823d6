/*
 * A row widget that paints a transfer's icon, title and status line, and that goes one way from
 * live to finished. While m_transfer is set, update() polls it into m_msg and the progress bar;
 * markAsCompleted() lets it go, and the same button then reveals the file instead of stopping the
 * transfer. buildControls() runs at construction and again at that change, so it has to cope with
 * a button that already exists. Painting works from the cached strings, colors and icon and does
 * not ask the transfer for anything.
 */
#include "DCCStatusEntry.h"

#include "QRDCCSend.h"
#include "QRDCCWire.h"

#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <sys/stat.h>

namespace {

constexpr int IconX = 7;
constexpr int IconSize = 32;
constexpr int TextX = 44;
constexpr int ButtonSize = 14;

// The size of the file on disk, the link itself when it is one; 0 when it is gone.
quint64 sizeOnDisk(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return quint64(st.st_size);
}

// The names a file type's icon goes by, the type's own first, then its generic one, then those
// of the types it is a kind of (text/x-csrc: text/plain: text-x-generic).
QStringList iconNamesOf(const QMimeType& type)
{
    QStringList names;
    const QMimeDatabase db;
    QStringList types{type.name()};
    types += type.allAncestors();
    for (const QString& name : std::as_const(types)) {
        // The given type is used as it is; its ancestors come as names and are looked up in the
        // database.
        const QMimeType each = name == type.name() ? type : db.mimeTypeForName(name);
        for (const QString& icon : {each.iconName(), each.genericIconName()})
            if (!icon.isEmpty() && !names.contains(icon))
                names << icon;
    }
    return names;
}

// The first of names the desktop's icon theme has; where it has none of them (no desktop
// session: a bare X server gives no theme with file types) the first that an icon theme
// installed on the system has among its file type icons. Null when none has any.
QIcon themedIcon(const QStringList& names)
{
    // Kept for the life of the process under the joined names. Null icons are kept as well, so a
    // type that no theme knows costs the search on disk once.
    static QHash<QString, QIcon> found; // main thread only, as the rows
    const QString key = names.join(u'|');
    if (auto it = found.constFind(key); it != found.constEnd())
        return *it;
    QIcon icon;
    for (const QString& name : names) {
        if (QIcon::hasThemeIcon(name)) {
            icon = QIcon::fromTheme(name);
            break;
        }
    }
    // The order of preference: the current theme, the fallback theme, then two fixed names.
    // Repeats go, so that no folder is probed twice.
    QStringList themes{QIcon::themeName(), QIcon::fallbackThemeName(), QStringLiteral("Adwaita"), QStringLiteral("hicolor")};
    themes.removeAll(QString());
    themes.removeDuplicates();
    // Where icon themes are installed: what Qt searches, and the system's data folders (Qt
    // searches only its own resources when no desktop session tells it more).
    QStringList roots = QIcon::themeSearchPaths();
    roots += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory);
    roots.removeDuplicates();
    // Runs only when the theme lookup found nothing. Names are the outer loop, so a type's own
    // name in the last theme still beats its generic name in the first. The sizes found for one
    // name and theme, in whichever root, go into one icon, from which Qt picks by the size
    // painted; the first theme that gives a file ends the search.
    for (qsizetype n = 0; icon.isNull() && n < names.size(); ++n) {
        for (const QString& theme : std::as_const(themes)) {
            for (const QString& root : std::as_const(roots)) {
                for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "256x256"}) {
                    const QString file = QStringLiteral("%1/%2/%3/mimetypes/%4.png").arg(root, theme, QLatin1String(size), names.at(n));
                    if (QFileInfo::exists(file))
                        icon.addFile(file);
                }
            }
            if (!icon.isNull())
                break;
        }
    }
    found.insert(key, icon);
    return icon;
}

// The icon of the file's type: read from the file itself when this side sends it (it is here),
// else from the name's extension. The plain file icon when no theme has one.
QIcon iconForPath(const QString& path, bool ownFile)
{
    const QMimeDatabase db;
    // MatchExtension looks at the name alone, so a file being received need not exist or be whole.
    // An own file that is gone falls back to its extension too.
    const QMimeType type = ownFile && QFileInfo(path).isFile() ? db.mimeTypeForFile(path)
                                                               : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QIcon themed = themedIcon(iconNamesOf(type));
    return themed.isNull() ? QFileIconProvider().icon(QFileIconProvider::File) : themed;
}

QString plural(qint64 count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

bool DCCRevealFile(const QString& path) { return DCCRevealFile(path, QDBusConnection::sessionBus()); }

// Asks the file manager over D-Bus, then falls back to opening the folder. True means the file
// exists and a request was made, not that a window appeared: the result of openUrl() is not looked
// at. The D-Bus call blocks until an answer or a timeout.
bool DCCRevealFile(const QString& path, const QDBusConnection& bus)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"), bus);
    if (manager.isValid()) {
        // ShowItems takes file URIs and a startup id, so the path is made absolute and turned into
        // a URL first. An error reply falls through to the folder.
        const QDBusMessage reply = manager.call(QStringLiteral("ShowItems"),
                                                QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()},
                                                QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
    return true;
}

QString DCCStatusEntry::stringForSize(quint64 bytes)
{
    // Both limits are inclusive: 1024 gives "1024.0 bytes", 1025 gives "1.0 KB" and 1048576 gives
    // "1024.0 KB".
    if (bytes <= 1024)
        return QStringLiteral("%1 bytes").arg(double(bytes), 0, 'f', 1);
    if (bytes <= 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

int DCCStatusEntry::progressPercent(quint64 done, quint64 size)
{
    // An unknown size of 0 gives 0 instead of a division by zero. The cast cuts the fraction off,
    // so 999 of 1000 gives 99, and more done than size is held at 100.
    if (size == 0)
        return 0;
    return int(qBound(0.0, double(done) * 100.0 / double(size), 100.0));
}

QString DCCStatusEntry::stringForTimeLeft(qint64 t)
{
    // A negative time counts as 0 seconds. From an hour up the seconds are dropped: 3725 gives "1
    // hour and 2 minutes", while 3599 still gives "59 minutes and 59 seconds".
    if (t < 0)
        t = 0;
    if (t > 3599)
        return plural(t / 3600, "hour", "hours") + QStringLiteral(" and ") + plural((t % 3600) / 60, "minute", "minutes");
    if (t >= 60)
        return plural(t / 60, "minute", "minutes") + QStringLiteral(" and ") + plural(t % 60, "second", "seconds");
    return plural(t, "second", "seconds");
}

DCCStatusEntry::DCCStatusEntry(std::shared_ptr<QRDCCSend> transfer, QWidget* parent)
    : QWidget(parent), m_transfer(std::move(transfer))
{
    setObjectName(QStringLiteral("DCCStatusEntry"));
    m_sending = m_transfer->usesForSend();
    m_resuming = m_transfer->resume();
    m_remoteNick = m_transfer->remoteNickname();
    m_filePath = m_transfer->completePath();
    m_fileName = QFileInfo(m_filePath).fileName();
    m_fileSize = m_transfer->fileSize();
    // True while the transfer lives, so that showsAlert() stays false until markAsCompleted()
    // brings the real outcome.
    m_completed = true;
    resize(250, LiveHeight);
    setFixedHeight(LiveHeight);
    // Comes last, as it reads the name, nick, direction and size set above. The icon is left to
    // the first update().
    buildControls();
}

// Without a transfer the row starts out finished: no bar, the lower height and the reveal button.
// Keys that are missing read as empty, 0 or false, so a dictionary without "QRTransferCompleted"
// shows the alert.
DCCStatusEntry::DCCStatusEntry(const QVariantMap& properties, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DCCStatusEntry"));
    m_filePath = properties.value(QStringLiteral("QRFilePath")).toString();
    m_fileName = QFileInfo(m_filePath).fileName();
    m_remoteNick = properties.value(QStringLiteral("QRRemoteNickName")).toString();
    m_fileSize = properties.value(QStringLiteral("QRFileSize")).toULongLong();
    m_sending = properties.value(QStringLiteral("QRSending")).toBool();
    m_completed = properties.value(QStringLiteral("QRTransferCompleted")).toBool();
    m_msg = stringForSize(m_fileSize);
    resize(250, FinishedHeight);
    setFixedHeight(FinishedHeight);
    makeIcon();
    buildControls();
}

DCCStatusEntry::~DCCStatusEntry() = default;

void DCCStatusEntry::buildControls()
{
    // The name never turns the row's text around; cut where the row is narrow, it is whole in the
    // row's tool tip.
    const QString name = QRDCCWire::shownName(m_fileName);
    m_title = (m_sending ? tr("%1 to %2") : tr("%1 from %2")).arg(name, m_remoteNick);
    setToolTip(name);
    if (m_transfer) {
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("DCCStatusProgress"));
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_progress->setTextVisible(false);
        m_totalSize = stringForSize(m_fileSize);
    }
    // On the second run, from markAsCompleted(), the button is kept. Its connection and event
    // filter are therefore made once, and a click does not act twice.
    if (!m_stopButton) {
        m_stopButton = new QToolButton(this);
        m_stopButton->setAutoRaise(true);
        m_stopButton->setIconSize(QSize(ButtonSize, ButtonSize));
        m_stopButton->installEventFilter(this);
        connect(m_stopButton, &QToolButton::clicked, this, [this] { stopDCCSend(); });
    }
    setButtonLook(false);
    layoutControls();
}

void DCCStatusEntry::setButtonLook(bool rollover)
{
    // The role follows from m_transfer alone, so this has to run again after the transfer was let
    // go.
    const bool live = m_transfer != nullptr;
    m_stopButton->setObjectName(live ? QStringLiteral("DCCEntry_Stop") : QStringLiteral("DCCEntry_Reveal"));
    m_stopButton->setIcon(style()->standardIcon(live ? QStyle::SP_BrowserStop : QStyle::SP_DirOpenIcon));
    m_stopButton->setToolTip(live ? tr("Stop the transfer") : tr("Show in File Manager"));
    m_stopButton->setDown(false);
    (void)rollover;
}

void DCCStatusEntry::layoutControls()
{
    // The button starts 30 pixels from the right edge, but never left of the text column. At width
    // 250 it is at x 220, and the bar gets 220 - 44 - 6 = 170 pixels from x 45.
    const int buttonX = qMax(TextX, width() - 30);
    m_stopButton->setGeometry(buttonX, (height() - ButtonSize - 4) / 2, ButtonSize + 4, ButtonSize + 4);
    if (m_progress)
        m_progress->setGeometry(TextX + 1, 22, qMax(20, buttonX - TextX - 6), 12);
}

void DCCStatusEntry::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void DCCStatusEntry::makeIcon()
{
    m_icon = iconForPath(m_filePath, m_sending);
}

// -1 tells a row without a bar from a bar at 0 percent.
int DCCStatusEntry::progressValue() const { return m_progress ? m_progress->value() : -1; }

void DCCStatusEntry::setHighlight(bool on)
{
    if (m_highlight == on)
        return;
    m_highlight = on;
    // Named with its class because update() here is the row's own, which reads the transfer and
    // schedules no repaint for a finished row.
    QWidget::update();
}

void DCCStatusEntry::setBackgroundColor(const QColor& color)
{
    m_background = color;
    QWidget::update();
}

void DCCStatusEntry::update()
{
    // m_noUpdate is set while the pointer is over the button, whose hint must stay in m_msg. Past
    // this line m_progress exists, since buildControls() makes it with the transfer and
    // markAsCompleted() drops both.
    if (!m_transfer || m_noUpdate)
        return;
    if (m_icon.isNull())
        makeIcon();
    if (m_transfer->isListen()) {
        m_progress->setRange(0, 0); // indeterminate, animated
        m_msg = tr("Wait for the connection (%1 secs)...").arg(m_transfer->acceptSecondsLeft(), 0, 'f', 0);
        QWidget::update();
        return;
    }
    // Sizes are 64-bit all the way: a bar past 4 GiB never jumps back.
    const quint64 done = m_transfer->bytesMoved() + (m_transfer->resume() ? m_transfer->resumePosition() : 0);
    const double speed = m_transfer->averageSpeed() / 1024.0;
    const qint64 left = m_transfer->remainingTime();
    m_msg = QStringLiteral("%1 of %2 (%3 KB/sec) \u2014 %4")
                .arg(stringForSize(done), m_totalSize)
                .arg(speed, 0, 'f', 1)
                .arg(left < 0 ? tr("unknown") : stringForTimeLeft(left));
    const quint64 size = m_transfer->fileSize();
    // Bytes kept from before a resume count as done: 600 kept and 150 moved out of 1000 give 75
    // percent. Setting the range again ends the busy animation of the waiting phase. With size 0
    // there is no percentage, and the bar keeps the range it had.
    if (size > 0) {
        m_progress->setRange(0, 100);
        m_progress->setValue(progressPercent(done, size));
    }
    QWidget::update();
}

void DCCStatusEntry::markAsCompleted()
{
    if (!m_transfer)
        return;
    // Read before the reset below, after which the row can no longer ask the transfer. A second
    // call returns above and leaves the outcome as it is.
    m_completed = m_transfer->completed();
    m_transfer.reset();
    // The bar goes, and its pointer is cleared, before the height changes: a visible widget gets
    // its resize event at once, and layoutControls() would then reach for a deleted bar.
    delete m_progress;
    m_progress = nullptr;
    setFixedHeight(FinishedHeight);
    resize(width(), FinishedHeight);
    // From here on m_fileSize is the size on disk rather than the one the transfer gave;
    // eventFilter() restores the message line from it.
    m_fileSize = sizeOnDisk(m_filePath);
    m_msg = stringForSize(m_fileSize);
    if (m_icon.isNull())
        makeIcon();
    buildControls();
    QWidget::update();
}

QVariantMap DCCStatusEntry::properties() const
{
    // The size on disk now, links followed; 0 when the file is gone. Kept in 64 bits: a file
    // past 4 GiB keeps its size across launches.
    const QFileInfo info(m_filePath);
    // Looked up afresh at each call, so the saved size can differ from the one the row shows.
    const quint64 size = info.exists() ? quint64(qMax<qint64>(0, info.size())) : 0;
    return {{QStringLiteral("QRFilePath"), m_filePath},
            {QStringLiteral("QRRemoteNickName"), m_remoteNick},
            {QStringLiteral("QRFileSize"), QVariant::fromValue<qulonglong>(size)},
            {QStringLiteral("QRSending"), m_sending},
            {QStringLiteral("QRTransferCompleted"), m_completed}};
}

void DCCStatusEntry::stopDCCSend()
{
    // A live row only closes the connection here. It turns finished later, when markAsCompleted()
    // is called.
    if (m_transfer) {
        m_transfer->closeConnection();
        return;
    }
    if (!DCCRevealFile(m_filePath))
        Q_EMIT fileMissing(this);
}

bool DCCStatusEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stopButton) {
        // The button's hint takes the place of the message line, and m_noUpdate keeps the next
        // timer tick from writing over it.
        if (event->type() == QEvent::Enter) {
            m_noUpdate = true;
            m_msg = m_transfer ? tr("Stop the transfer") : tr("Show in File Manager");
            QWidget::update();
        } else if (event->type() == QEvent::Leave) {
            // Cleared first, because update() returns early while the flag is set and the hint
            // would stay.
            m_noUpdate = false;
            if (!m_transfer)
                m_msg = stringForSize(m_fileSize);
            else
                update();
            QWidget::update();
        }
    }
    // The event is not consumed, so the button still gets its own hover handling.
    return QWidget::eventFilter(watched, event);
}

void DCCStatusEntry::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT clicked(this);
    QWidget::mousePressEvent(event);
}

void DCCStatusEntry::contextMenuEvent(QContextMenuEvent* event)
{
    // Sent before the menu request, because the menu's actions work on the selected row and not on
    // the one named in the request.
    Q_EMIT clicked(this);
    Q_EMIT menuRequested(this, event->globalPos());
}

void DCCStatusEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colors = palette();
    const bool active = window()->isActiveWindow();
    QColor background = m_background.isValid() ? m_background : colors.color(QPalette::Base);
    QColor titleColor = Qt::black;
    QColor msgColor = Qt::darkGray;
    // Only an active window switches to the highlighted text color; in an inactive one the black
    // and gray stay on the inactive highlight.
    if (m_highlight) {
        background = colors.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        if (active) {
            titleColor = colors.color(QPalette::Active, QPalette::HighlightedText);
            msgColor = titleColor;
        }
    }
    painter.fillRect(rect(), background);
    const QRect iconRect(IconX, (height() - IconSize) / 2, IconSize, IconSize);
    m_icon.paint(&painter, iconRect);
    // The badge: up or down, and the alert of a transfer that did not end complete.
    const QIcon badge = style()->standardIcon(m_sending ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown);
    // 15 + 17 = 32, so the arrow fills the bottom right corner of the icon; the alert below takes
    // the bottom left one.
    badge.paint(&painter, QRect(iconRect.left() + 15, iconRect.top() + 15, 17, 17));
    if (!m_completed && !m_transfer)
        style()->standardIcon(QStyle::SP_MessageBoxWarning).paint(&painter, QRect(iconRect.left(), iconRect.top() + 15, 17, 17));
    QFont titleFont = font();
    // A 10 point font gives 9 for the title and 8 for the message. pointSizeF() is -1 for a font
    // set in pixels, and the lower bound then gives 7.
    titleFont.setPointSizeF(qMax(7.0, titleFont.pointSizeF() - 1));
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    // 74 is the text column's 44 plus the button's 30: at width 250 the title is 176 wide and ends
    // at x 220, where the button begins.
    const int textWidth = qMax(10, width() - 74);
    painter.drawText(QRect(TextX, 4, textWidth, 15), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, textWidth));
    QFont msgFont = titleFont;
    msgFont.setPointSizeF(qMax(6.5, titleFont.pointSizeF() - 1));
    painter.setFont(msgFont);
    painter.setPen(msgColor);
    // This line runs on below the button, nearly to the right edge. In a live row the button ends
    // at y 34 and the text starts at 35.
    painter.drawText(QRect(TextX, height() - 15, width() - TextX - 6, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_msg, Qt::ElideRight, width() - TextX - 6));
}
