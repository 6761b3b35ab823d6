/*
 * Draws four toggle buttons from a flat list of images and keeps their state as bits in m_flags.
 * The owner changes the bits through the setters, which repaint but emit nothing; a click changes
 * them directly and then emits an action, so a listener can follow the text without causing a
 * loop. Painting and hit testing both use the widths of the normal images, and both depend on
 * isValid, because the list is indexed by fixed positions.
 */
#include "QRStylesView.h"

#include "Paths.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>

QRStylesView::QRStylesView(QWidget* parent, const QString& imagesDir) : QWidget(parent)
{
    const QDir dir(imagesDir.isEmpty() ? Paths::resourcesDir() + QStringLiteral("/Images") : imagesDir);
    for (const char* name : {"Plain", "Bold", "Underline", "Reverse"}) {
        for (const char* form : {"", "Pressed", "Deselected"}) {
            // The loop order fixes the index as button * 3 + form, so Underline pressed is 2 * 3 +
            // 1 = 7. An image that fails to load is skipped and shifts those after it, which is
            // why nothing may index the list unless all twelve are there.
            QImage image(dir.filePath(QLatin1String(name) + QLatin1String(form) + QStringLiteral(".png")));
            if (!image.isNull())
                m_images.append(image);
        }
    }
    setToolTip(tr("Text styles"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QRStylesView::sizeHint() const
{
    if (!isValid())
        return {0, 0};
    int width = 0;
    for (int i = 0; i < 4; ++i)
        width += m_images[i * 3].width();
    return {width, m_images.first().height()};
}

void QRStylesView::setFlag(Flag flag, bool on)
{
    // Turning Bold on from Plain gives 1 | 2 = 3, and dropping the Plain bit leaves 2. Turning a
    // flag off clears just its own bit and does not bring Plain back.
    int flags = on ? (m_flags | flag) : (m_flags & ~flag);
    // Plain excludes the other three; any of them releases Plain.
    if (on)
        flags = flag == PlainFlag ? int(PlainFlag) : flags & ~PlainFlag;
    if (flags == m_flags)
        return;
    m_flags = flags;
    update();
}

void QRStylesView::setPlain(bool on)
{
    setFlag(PlainFlag, on);
}
void QRStylesView::setBold(bool on)
{
    setFlag(BoldFlag, on);
}
void QRStylesView::setUnderline(bool on)
{
    setFlag(UnderlineFlag, on);
}
void QRStylesView::setReverse(bool on)
{
    setFlag(ReverseFlag, on);
}

bool QRStylesView::event(QEvent* event)
{
    // The inactive images while the window is not the active one.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}

void QRStylesView::paintEvent(QPaintEvent*)
{
    if (!isValid())
        return;
    QPainter painter(this);
    const bool active = isActiveWindow();
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        const bool pressed = m_flags & (1 << i);
        // The pressed forms may differ in width; x advances by the normal width below, so the
        // buttons stay where buttonAt looks for them.
        const QImage& image = m_images[i * 3 + (!pressed ? 0 : active ? 1 : 2)];
        painter.drawImage(x, 0, image);
        x += m_images[i * 3].width();
    }
}

QRect QRStylesView::buttonRect(int button) const
{
    if (!isValid() || button < 0 || button > 3)
        return {};
    // Scans pixel by pixel through buttonAt, so the answer cannot drift from what a click hits. A
    // view too narrow to show the button gives a null rectangle.
    int left = 0;
    while (left < width() && buttonAt(left) != button)
        ++left;
    int right = left;
    while (right < width() && buttonAt(right) == button)
        ++right;
    return right > left ? QRect(left, 0, right - left, height()) : QRect();
}

int QRStylesView::buttonAt(int x) const
{
    // Callers check isValid first. With four images 20 wide, Plain takes 3 to 20, Bold 21 to 40,
    // Underline 41 to 60 and Reverse 61 to 78; the pixels at both ends belong to no button.
    const int w0 = m_images[0].width();
    const int w1 = m_images[3].width();
    const int w2 = m_images[6].width();
    const int w3 = m_images[9].width();
    if (x >= 3 && x < 3 + w0 - 2)
        return 0;
    if (x >= w0 + 1 && x < w0 + 1 + w1)
        return 1;
    if (x >= w0 + w1 + 1 && x < w0 + w1 + 1 + w2)
        return 2;
    if (x >= w0 + w1 + w2 + 1 && x < w0 + w1 + w2 + 1 + w3 - 2)
        return 3;
    return -1;
}

void QRStylesView::mousePressEvent(QMouseEvent* event)
{
    const QWidget* bar = parentWidget();
    if (!isValid() || (bar && !bar->isEnabled()) || !isActiveWindow())
        return;
    switch (buttonAt(int(event->position().x()))) {
    case 0:
        // Plain does not toggle: a second click leaves it pressed but still emits the action,
        // which clears the colours as well.
        if (!plainIsPressed())
            m_flags = PlainFlag;
        update();
        Q_EMIT plainAction();
        break;
    case 1:
        // The state changes before the signal because the listener reads boldIsPressed to learn
        // what to apply. The other two toggles work the same way.
        m_flags = (m_flags ^ BoldFlag) & ~PlainFlag;
        update();
        Q_EMIT boldAction(this);
        break;
    case 2:
        m_flags = (m_flags ^ UnderlineFlag) & ~PlainFlag;
        update();
        Q_EMIT underlineAction(this);
        break;
    case 3:
        m_flags = (m_flags ^ ReverseFlag) & ~PlainFlag;
        update();
        Q_EMIT reverseAction(this);
        break;
    default:
        break;
    }
}
