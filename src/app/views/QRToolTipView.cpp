#include "QRToolTipView.h"

#include "IRCUser.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextCursor>
#include <cmath>

namespace {

// Blocks wrap (at any character) before this width.
constexpr qreal BlockWidth = 180;

void fillBlock(QTextDocument& document, const QString& label1, const QString& value1, const QString& label2,
               const QString& value2)
{
    document.clear();
    document.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    document.setDefaultTextOption(option);
    QTextCursor cursor(&document);
    QTextCharFormat label;
    label.setFontWeight(QFont::Bold);
    label.setForeground(Qt::black);
    QTextCharFormat value;
    value.setForeground(Qt::black);
    cursor.insertText(label1, label);
    cursor.insertText(value1, value);
    cursor.insertText(QStringLiteral("\n"), value);
    cursor.insertText(label2, label);
    cursor.insertText(value2, value);
    document.setTextWidth(-1);
    if (document.idealWidth() > BlockWidth)
        document.setTextWidth(BlockWidth);
}

} // namespace

QRToolTipView::QRToolTipView(QWidget* parent) : QWidget(parent, Qt::ToolTip)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage QRToolTipView::defaultUserImage()
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 140, 170));
    painter.drawEllipse(QRectF(15, 6, 18, 18));
    painter.drawRoundedRect(QRectF(8, 26, 32, 20), 9, 9);
    return image;
}

QSize QRToolTipView::contentSize(QSizeF first, QSizeF second)
{
    const qreal width = std::max(first.width() + 63, second.width() + 10);
    const qreal height = std::max<qreal>(48, first.height()) + second.height() + 15;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void QRToolTipView::showInfoForUser(const IRCUser& user)
{
    fillBlock(m_first, tr("Nick: "), user.nick(), tr("Realname: "), user.realname());
    fillBlock(m_second, tr("Userhost: "), user.userHost(), tr("Hop Count: "), QString::number(user.hopcount()));
    const QByteArray picture = user.searchUserImageInAB();
    QImage image;
    if (!picture.isEmpty() && image.loadFromData(picture)) {
        m_image = image.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_pictureData = picture;
    } else {
        m_image = defaultUserImage();
        m_pictureData.clear();
    }
    const QSizeF first(m_first.idealWidth(), m_first.size().height());
    const QSizeF second(m_second.idealWidth(), m_second.size().height());
    resize(contentSize(first, second));
    update();
}

void QRToolTipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.drawImage(QRect(5, 5, 48, 48), m_image);
    painter.save();
    painter.translate(58, 5);
    m_first.drawContents(&painter);
    painter.restore();
    painter.translate(5, height() - m_second.size().height() - 5);
    m_second.drawContents(&painter);
}

void QRToolTipView::hideWhenLeaving(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool QRToolTipView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
        hide();
    return QWidget::eventFilter(watched, event);
}
