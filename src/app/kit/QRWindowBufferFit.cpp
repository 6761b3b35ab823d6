#include "QRWindowBufferFit.h"

#include <QBackingStore>
#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>

namespace {

qint64 areaOf(const QSize& size)
{
    return qint64(std::max(size.width(), 0)) * std::max(size.height(), 0);
}

} // namespace

QRWindowBufferFit::QRWindowBufferFit(QWidget* window) : QObject(window), m_window(window)
{
    if (m_window->isVisible())
        m_bufferArea = areaOf(m_window->size());
    m_window->installEventFilter(this);
}

bool QRWindowBufferFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        m_bufferArea = std::max(m_bufferArea, areaOf(m_window->size()));
        break;
    case QEvent::Resize: {
        if (!m_window->isVisible())
            break;
        const qint64 area = areaOf(static_cast<QResizeEvent*>(event)->size());
        if (area > m_bufferArea) {
            // Qt makes a larger buffer for a window grown past its own.
            m_bufferArea = area;
        } else if (area * 4 < m_bufferArea * 3) {
            if (QBackingStore* store = m_window->backingStore()) {
                // A buffer of one pixel stands in until the next paint sizes it for the window.
                store->resize(QSize(1, 1));
                m_window->update();
            }
            m_bufferArea = area;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
