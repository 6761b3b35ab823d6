#pragma once
// The "Antispam" page: whether private messages and notices are tested against the spam words,
// whether a caught message is dropped without a word, and the list of words. The words are
// edited in the model while the page is shown and written to their file when it is left; the
// three boxes reach the model when the page is left. Main thread only.

#include "QRPreferencePane.h"

#include <QTableWidget>

class QCheckBox;
class QPushButton;

// The word table: refuses the keyboard while disabled.
class QRAntiSpamTableView : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

protected:
    void changeEvent(QEvent* event) override;
};

class QRAntispamPane : public QRPreferencePane {
    Q_OBJECT
public:
    void willSelect() override;
    void willUnselect() override;

    void enableAntiSpamAction();
    void addAntiSpamWordAction();
    void removeAntiSpamWordAction();

protected:
    QWidget* assignMainView() override;

private:
    void reloadTable();
    void wordChanged(int row);

    QRAntiSpamTableView* m_antiSpamTable = nullptr;
    QCheckBox* m_antiSpamOnPrivmsg = nullptr;
    QCheckBox* m_antiSpamOnNotice = nullptr;
    QCheckBox* m_silentAntiSpam = nullptr;
    QPushButton* m_addAntiSpamWord = nullptr;
    QPushButton* m_removeAntiSpamWord = nullptr;
    bool m_filling = false;
};
