#pragma once
// The button area of the channels bar: one QRChannelsBarCell per context, in the order they came,
// laid out from the top left in rows. A new button goes after the last one, widening the panel
// when the row has no room left, or, when that would pass the right edge of the screen, starts a
// row below and makes the panel taller. One button is on at a time: clicking another one turns it on and emits activated();
// clicking the one that is on changes nothing. Main thread only.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QRChannelsBarCell;
class QRContext;

class QRChannelsMatrix : public QWidget {
    Q_OBJECT
public:
    explicit QRChannelsMatrix(QWidget* parent = nullptr);

    void addChannel(QRContext* context);
    // Compares pointers only: object may be on its way out.
    void removeChannel(const QObject* object);
    // Turns the context's button on (the one that was on goes off); emits nothing.
    void selectChannel(QRContext* context);
    QRContext* selectedChannel() const;
    QRChannelsBarCell* buttonForChannel(QRContext* context) const;
    const QList<QRChannelsBarCell*>& buttons() const { return m_buttons; }
    // Drops the buttons whose context is gone or for which drop answers true, then lays out again.
    void removeChannelsWhere(const std::function<bool(QRContext*)>& drop);

    // The rectangle from the origin that the buttons need when laid out in the present width.
    QRect boundingRect() const;
    // Lays the buttons out again and resizes the panel by what they need more or less than now.
    void recalcLayout();

Q_SIGNALS:
    // The user turned a button on.
    void activated(QRContext* context);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buttonClicked(QRChannelsBarCell* button);
    // Each button's place when laid out in width.
    QList<QRect> layoutIn(int width) const;
    void layoutButtons();
    void resizePanelBy(int dx, int dy);

    void reindexButtons();

    QList<QRChannelsBarCell*> m_buttons;
    // Each button by its context: a line or a selection finds its button at once. A key may
    // outlive its context, so a found button counts only while it still shows that context.
    QHash<const QObject*, QRChannelsBarCell*> m_buttonsByContext;
    QPointer<QRChannelsBarCell> m_selectedButton;
};
