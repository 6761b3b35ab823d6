/*
 * Keeps three things in step for each half of the button: the selected index, the checked menu
 * item and the painted swatch. A pick from a menu goes through choose, which also emits the
 * signal; the select methods change the same state silently, so code can set a colour without
 * being called back. The menus hold the colours as they were at the last buildPopups, while
 * painting reads the preferences each time, so call buildPopups after the colours change.
 */
#include "QRColorsPopup.h"

#include "Paths.h"
#include "QuorColorImage.h"
#include "QuorPreferences.h"

#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

QRColorsPopup::QRColorsPopup(QWidget* parent, const QString& imagesDir)
    : QWidget(parent), m_foreMenu(new QMenu(QStringLiteral("Quor Foreground Colors Menu"), this)),
      m_backMenu(new QMenu(QStringLiteral("Quor Background Colors Menu"), this))
{
    const QDir dir(imagesDir.isEmpty() ? Paths::resourcesDir() + QStringLiteral("/Images") : imagesDir);
    m_selPopupImage = QImage(dir.filePath(QStringLiteral("selectedCPopup.png")));
    m_desPopupImage = QImage(dir.filePath(QStringLiteral("deselectedCPopup.png")));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buildPopups();
}

QSize QRColorsPopup::sizeHint() const
{
    // The size policy is Fixed, so this hint is the size layouts give the button; 70 x 20 stands
    // in when the image did not load.
    return m_selPopupImage.isNull() ? QSize(70, 20) : m_selPopupImage.size();
}

void QRColorsPopup::fillMenu(QMenu* menu, bool foreground)
{
    menu->clear();
    const QList<QColor> colors = QuorPreferences::sharedPreferences()->ircColors();
    // Runs one past the colours because item 0 is "--": item 3 takes colors[2].
    for (int i = 0; i <= colors.size(); ++i) {
        QAction* item = i == 0 ? menu->addAction(tr("--"))
                               : menu->addAction(QIcon(QPixmap::fromImage(QuorColorImage::imageWithColor(colors[i - 1]))),
                                                 QString());
        item->setCheckable(true);
        const unsigned index = unsigned(i);
        // triggered is not emitted by setChecked, so moving the check mark from code does not
        // re-enter choose.
        connect(item, &QAction::triggered, this, [this, foreground, index] { choose(foreground, index); });
    }
    const unsigned selected = foreground ? m_selForeColor : m_selBackColor;
    // With fewer colours than before, the old selection may have no item; it is kept, but nothing
    // is checked.
    if (selected < unsigned(menu->actions().size()))
        menu->actions()[int(selected)]->setChecked(true);
}

void QRColorsPopup::buildPopups()
{
    fillMenu(m_foreMenu, true);
    fillMenu(m_backMenu, false);
    update();
}

void QRColorsPopup::setEnabledPopup(bool enabled)
{
    // Separate from QWidget's own enabled state; it decides the picture and whether clicks open a
    // menu.
    m_enabled = enabled;
    update();
}

void QRColorsPopup::moveCheck(QMenu* menu, unsigned from, unsigned to)
{
    // Unchecking must come first. Picking the item already selected toggles its check off, and
    // with from == to the second step puts it back.
    const QList<QAction*> items = menu->actions();
    if (from < unsigned(items.size()))
        items[int(from)]->setChecked(false);
    if (to < unsigned(items.size()))
        items[int(to)]->setChecked(true);
}

void QRColorsPopup::choose(bool foreground, unsigned index)
{
    QMenu* menu = foreground ? m_foreMenu : m_backMenu;
    unsigned& selected = foreground ? m_selForeColor : m_selBackColor;
    moveCheck(menu, selected, index);
    selected = index;
    // Everything is updated before the signal goes out, so a receiver reads the new index. Picking
    // the same colour again signals too.
    update();
    if (foreground)
        Q_EMIT foregroundColorAction(this);
    else
        Q_EMIT backgroundColorAction(this);
}

void QRColorsPopup::selectForegroundColorAtIndex(unsigned index)
{
    // A negative number passed by a caller turns into a huge unsigned value and is rejected here
    // as well.
    if (index == m_selForeColor || index >= unsigned(m_foreMenu->actions().size()))
        return;
    moveCheck(m_foreMenu, m_selForeColor, index);
    m_selForeColor = index;
    update();
}

void QRColorsPopup::selectBackgroundColorAtIndex(unsigned index)
{
    if (index == m_selBackColor || index >= unsigned(m_backMenu->actions().size()))
        return;
    moveCheck(m_backMenu, m_selBackColor, index);
    m_selBackColor = index;
    update();
}

void QRColorsPopup::resetSelectedColors()
{
    selectForegroundColorAtIndex(0);
    selectBackgroundColorAtIndex(0);
}

bool QRColorsPopup::event(QEvent* event)
{
    // The picture depends on isActiveWindow, so gaining or losing activation needs a repaint.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}

void QRColorsPopup::mousePressEvent(QMouseEvent* event)
{
    if (!m_enabled || !isActiveWindow())
        return;
    const QPoint at = event->position().toPoint();
    // At width 70 the split is at 69 / 2 = 34: x from 0 to 33 opens the foreground menu, the rest
    // the background one.
    const bool foreground = at.x() >= 0 && at.x() < (width() - 1) / 2;
    (foreground ? m_foreMenu : m_backMenu)->popup(mapToGlobal(at));
}

void QRColorsPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_enabled && isActiveWindow() ? m_selPopupImage : m_desPopupImage);
    const QList<QColor> colors = QuorPreferences::sharedPreferences()->ircColors();
    auto drawSwatch = [&](unsigned index, int x, int textX) {
        // The upper bound matters when the colours have shrunk since the selection; "--" is drawn
        // then.
        if (index > 0 && index <= unsigned(colors.size()))
            painter.drawImage(x, height() - 6 - 8, QuorColorImage::imageWithColor(colors[int(index) - 1]));
        else
            painter.drawText(textX, height() - 3 - 2, tr("--"));
    };
    drawSwatch(m_selForeColor, 20, 20);
    drawSwatch(m_selBackColor, 55, 55);
}
