#pragma once
// The split between a context's messages (above) and its input bar (below): an 8-pixel divider;
// the input part keeps at least 60 pixels and the messages at least 50. Main thread only.

#include <QSplitter>

class QRLineSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int DividerThickness = 8;

    explicit QRLineSplitView(QWidget* parent = nullptr);
};
