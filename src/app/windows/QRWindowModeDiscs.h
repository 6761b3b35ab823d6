#pragma once
// A row of mode discs (a channel's modes, or the user's own): each disc shows whether its mode is
// set, and a click on one reports its index; the state changes only when the owner sets it from
// the model. The channel bar's mode view takes its place once the widget kit has it. Main thread
// only.

#include <QWidget>

class QToolButton;

class QRWindowModeDiscs : public QWidget {
    Q_OBJECT
public:
    // One disc per label, indexes from 0.
    explicit QRWindowModeDiscs(const QStringList& labels, QWidget* parent = nullptr);

    int count() const { return int(m_discs.size()); }
    void setLit(int index, bool lit);
    bool isLit(int index) const;
    // Every disc dark.
    void clear();
    QToolButton* disc(int index) const { return m_discs.value(index); }

Q_SIGNALS:
    void discClicked(int index);

private:
    QList<QToolButton*> m_discs;
};
