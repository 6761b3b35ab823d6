#pragma once
// One line of text under a title: a nick, a channel key, a users limit, what a script asks for.
// Used as a window-modal sheet over a window (open(), then finished with 1 for accept and 0 for
// cancel) or run as a modal window of its own (runModal). Main thread only.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class QuorInputFieldSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int Accepted = 1;
    static constexpr int Cancelled = 0;

    explicit QuorInputFieldSheet(const QString& title, QWidget* parent = nullptr);

    QString sheetTitle() const;
    void setImage(const QPixmap& image);
    void setInputString(const QString& text);
    QString inputString() const;

    // Runs as an application-modal window: 1 when accepted, 0 when cancelled.
    int runModal();
    bool runningModal() const { return m_runModal; }

    void acceptAction();
    void cancelAction();

    QLineEdit* inputField() const { return m_inputField; }
    QPushButton* acceptButton() const { return m_acceptButton; }

private:
    QLabel* m_sheetTitle;
    QLabel* m_imageView;
    QLineEdit* m_inputField;
    QPushButton* m_acceptButton;
    bool m_runModal = false;
};
