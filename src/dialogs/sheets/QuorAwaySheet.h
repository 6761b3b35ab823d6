#pragma once
// The away message: styled text with two switches, whether it also goes to every channel and
// query of the connection, and whether the time spent away is kept. It only collects the values;
// the main window marks the user away with them. Main thread only.

#include "QuorStylesColorsSheet.h"

class QCheckBox;

class QuorAwaySheet : public QuorStylesColorsSheet {
    Q_OBJECT
public:
    explicit QuorAwaySheet(const QString& title, QWidget* parent = nullptr);

    bool sendOnChannels() const;
    bool showAwayTime() const;

    QCheckBox* sendOnChannelsSwitch() const { return m_msgSendSwitch; }
    QCheckBox* awayTimeSwitch() const { return m_awayTimeSwitch; }

private:
    QCheckBox* m_msgSendSwitch;
    QCheckBox* m_awayTimeSwitch;
};
