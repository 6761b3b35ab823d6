#pragma once
// A plain view filled with one colour (nothing while none is set), with a number tag kept under
// "Tag" when its state is saved. Main thread only.

#include <QColor>
#include <QVariantMap>
#include <QWidget>

class QRColorBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit QRColorBackgroundView(QWidget* parent = nullptr);

    qint32 tag() const { return m_tag; }
    void setTag(qint32 tag) { m_tag = tag; }
    QColor backgroundColor() const { return m_backgroundColor; }
    // Redisplays.
    void setBackgroundColor(const QColor& color);
    // The saved state: {"Tag": tag}; restoring reads it back.
    QVariantMap archive() const;
    void restore(const QVariantMap& archived);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint32 m_tag = 0;
    QColor m_backgroundColor;
};
