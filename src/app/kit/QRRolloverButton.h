#pragma once
// A button that knows whether the mouse is over it: mouseChangedToInsideButton(true) as the mouse
// enters, (false) as it leaves; the starting state comes from where the mouse is when the button
// is shown. With a QRNickButtonCell it draws as the nick button (a lozenge under the mouse).
// Main thread only.

#include <QPushButton>
#include <memory>

class QRNickButtonCell;

class QRRolloverButton : public QPushButton {
    Q_OBJECT
public:
    explicit QRRolloverButton(const QString& title = {}, QWidget* parent = nullptr);
    ~QRRolloverButton() override;

    bool isMouseInside() const { return m_inside; }
    // The cell that draws the button (owned); null: the style draws it.
    void setCell(std::unique_ptr<QRNickButtonCell> cell);
    QRNickButtonCell* cell() const { return m_cell.get(); }
    QSize sizeHint() const override;

Q_SIGNALS:
    void mouseChangedToInsideButton(bool inside);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setInside(bool inside);

    std::unique_ptr<QRNickButtonCell> m_cell;
    bool m_inside = false;
};
