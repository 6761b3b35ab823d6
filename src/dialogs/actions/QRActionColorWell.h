#pragma once
// A colour well: a button showing a colour swatch that opens the colour chooser. It may hold no
// colour (an empty swatch), as a stored highlight without one does. Main thread only.

#include <QColor>
#include <QToolButton>

class QRActionColorWell : public QToolButton {
    Q_OBJECT
public:
    explicit QRActionColorWell(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void colorChanged(const QColor& color);

private:
    void chooseColor();
    void updateSwatch();

    QColor m_color;
};
