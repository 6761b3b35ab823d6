/*
 * Plays a sound if it can and shows a small window in which a puff grows and fades. The two parts
 * are independent: a missing sound does not stop the picture, and a platform without drop points
 * still gets the sound. One animation from 0 to 1 drives the picture, storing each value as
 * m_progress and requesting a repaint.
 */
#include "QRPoofAnimator.h"

#include "Paths.h"
#include "QRAudioOutputProbe.h"
#include "QRDragOut.h"
#include "QRModule.h"
#include "QRSoundPlayer.h"

#include <QFileInfo>
#include <QPainter>
#include <QVariantAnimation>

QString QRPoofAnimator::soundFile()
{
    return Paths::resourcesDir() + QStringLiteral("/poof.wav");
}

QRPoofAnimator* QRPoofAnimator::runPoofAtPoint(const QPoint& point)
{
    // The checks run from left to right, so the output probe is skipped when the file is missing.
    if (QFileInfo(soundFile()).isFile() && QRAudioOutputProbe::mayHaveOutput()) {
        // Silent when the sound module is missing or no audio output can be found, as without
        // the file.
        if (const auto play = QRModule::function<QRPlaySoundEffect>(QString::fromLatin1(QRSoundModuleName),
                                                                   QRPlaySoundEffectName))
            play(soundFile());
    }
    if (!QRDragOut::canReportDropPoint())
        return nullptr;
    auto* poof = new QRPoofAnimator(point);
    poof->show();
    // The animation deletes itself once stopped, so m_animation must not be used after that.
    poof->m_animation->start(QAbstractAnimation::DeleteWhenStopped);
    return poof;
}

QRPoofAnimator::QRPoofAnimator(const QPoint& point)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("QRPoofAnimator"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window has no parent to delete it, so closing it at the animation's end must also free
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Size, Size);
    // Centres the window: point (100, 100) puts its top left corner at (76, 76).
    move(point - QPoint(Size / 2, Size / 2));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(DurationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &QWidget::close);
}

// A puff of five grey balls that grow apart and fade.
void QRPoofAnimator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(Size / 2.0, Size / 2.0);
    // Over the run the spread goes from 4 to 16, the radius from 6 to 12 and the alpha from 230 to
    // 0.
    const qreal spread = 4 + 12 * m_progress;
    const qreal radius = 6 + 6 * m_progress;
    painter.setBrush(QColor(200, 200, 200, int(230 * (1 - m_progress))));
    const QPointF offsets[] = {{0, 0}, {-1, -0.6}, {1, -0.6}, {-0.7, 0.8}, {0.7, 0.8}};
    for (const QPointF& offset : offsets)
        painter.drawEllipse(centre + offset * spread, radius, radius);
}
