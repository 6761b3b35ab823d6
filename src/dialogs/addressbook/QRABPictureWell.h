#pragma once
// The picture of the person shown in the Address Book window: it draws the picture scaled to fit,
// centred, and takes a picture dropped on it (image data, or a local image file) or pasted into
// it while it is editable. Main thread only.

#include <QImage>
#include <QWidget>

class QMimeData;

class QRABPictureWell : public QWidget {
    Q_OBJECT
public:
    explicit QRABPictureWell(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }

    // The picture that a drop or paste of data carries; null when it carries none.
    static QImage imageFromMimeData(const QMimeData* data);

Q_SIGNALS:
    // The user gave the well a new picture (shown already).
    void imageChanged(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_image;
    bool m_editable = false;
};
