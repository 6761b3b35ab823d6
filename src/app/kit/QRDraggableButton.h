#pragma once
// A button of the preferences overview: its image above its title; a click (the mouse released
// over it) sends clicked(); a drag that begins on it instead carries its item identifier as a
// toolbar item (type ToolbarItemMimeType), with the button's picture, offering a copy. It never
// takes the keyboard focus. Main thread only.

#include <QPoint>
#include <QToolButton>

class QRDraggableButton : public QToolButton {
    Q_OBJECT
public:
    static inline const QString ToolbarItemMimeType = QStringLiteral("application/x-quor-toolbar-item");

    explicit QRDraggableButton(QWidget* parent = nullptr);

    void setItemIdentifier(const QString& identifier) { m_identifier = identifier; }
    QString itemIdentifier() const { return m_identifier; }
    // The title's plain text.
    QString label() const { return text(); }
    // The button drawn into an image.
    QPixmap dragImage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_mouseDownLocation;
    bool m_dragging = false;
    QString m_identifier;
};
