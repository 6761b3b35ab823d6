#pragma once
// The message shown right under a field of a sheet when what was typed cannot work; hidden while
// the field is fine. Main thread only.

#include <QLabel>

class QRFieldNote : public QLabel {
    Q_OBJECT
public:
    explicit QRFieldNote(const QString& objectName, QWidget* parent = nullptr);
    // Shows message, or hides the note when message is empty.
    void setMessage(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
