/*
 * Drops and pastes meet in imageFromMimeData, which turns the data into a QImage. A picture that
 * is not null then goes through setImage, which stores it and asks for a repaint, and out through
 * imageChanged. Code that calls setImage itself raises no signal, so filling the well is not
 * mistaken for a user's change. m_editable is checked again in each input handler.
 */
#include "QRABPictureWell.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

// Judges by the kind of data without reading the file, as it is asked again while a drag moves. A
// local file that is no picture passes here and is turned down in dropEvent, where it is loaded.
bool carriesImage(const QMimeData* data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    const QList<QUrl> urls = data->urls();
    return urls.size() == 1 && urls.first().isLocalFile();
}

} // namespace

QRABPictureWell::QRABPictureWell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pictureWell"));
    setMinimumSize(96, 96);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(false);
}

void QRABPictureWell::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void QRABPictureWell::setEditable(bool editable)
{
    m_editable = editable;
    setAcceptDrops(editable);
    update();
}

QImage QRABPictureWell::imageFromMimeData(const QMimeData* data)
{
    if (!data)
        return QImage();
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        // Image data that does not convert falls through to the file URL, so a source that offers
        // both can still give a picture.
        if (!image.isNull())
            return image;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() == 1 && urls.first().isLocalFile())
        return QImage(urls.first().toLocalFile());
    return QImage();
}

void QRABPictureWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(isEnabled() ? QPalette::Mid : QPalette::Midlight));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(frame);
    if (m_image.isNull())
        return;
    // Leaves 4 pixels free on each side: a 96x96 well has an inner area of 88x88, where a 200x100
    // picture is drawn 88x44 at x 4, y 26. Smaller pictures are scaled up the same way.
    const QRect inner = frame.adjusted(4, 4, -3, -3);
    QSize size = m_image.size();
    size.scale(inner.size(), Qt::KeepAspectRatio);
    const QRect target(inner.x() + (inner.width() - size.width()) / 2, inner.y() + (inner.height() - size.height()) / 2,
                       size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void QRABPictureWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_editable && carriesImage(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QRABPictureWell::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_editable && carriesImage(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QRABPictureWell::dropEvent(QDropEvent* event)
{
    const QImage image = m_editable ? imageFromMimeData(event->mimeData()) : QImage();
    if (image.isNull()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Stored before the signal goes out, so a slot that asks image() gets the new picture.
    setImage(image);
    Q_EMIT imageChanged(image);
}

void QRABPictureWell::keyPressEvent(QKeyEvent* event)
{
    if (m_editable && event->matches(QKeySequence::Paste)) {
        const QImage image = imageFromMimeData(QGuiApplication::clipboard()->mimeData());
        if (!image.isNull()) {
            setImage(image);
            Q_EMIT imageChanged(image);
        }
        // While editable, the paste key is used up here even when the clipboard holds no picture;
        // it does not go on to the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}
