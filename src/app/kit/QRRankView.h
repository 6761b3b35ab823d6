#pragma once
// One row of the preferences overview: a title at its top left and a line of draggable buttons,
// each centred in a slot 86 wide, the first slot at x 20, the buttons 30 from the row's top.
// Main thread only.

#include <QIcon>
#include <QWidget>
#include <functional>

class QRDraggableButton;

class QRRankView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 103;
    static constexpr int SlotWidth = 86;
    static constexpr int FirstSlot = 20;
    static constexpr int ButtonTop = 30;

    explicit QRRankView(QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // Adds the next button; action runs when it is clicked.
    QRDraggableButton* addButtonWithTitle(const QString& title, const QString& identifier, const QIcon& image,
                                          std::function<void()> action);
    int buttonCount() const { return m_buttons; }
    // Wide enough for every slot, with the first slot's margin on the right too.
    QSize sizeHint() const override { return QSize(2 * FirstSlot + SlotWidth * m_buttons, Height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    int m_buttons = 0;
};
