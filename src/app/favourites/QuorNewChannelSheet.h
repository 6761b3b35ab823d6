#pragma once
// The favourite channel sheet: the name of one favourite channel, a free description and the key
// to join it with. It only collects the values; the favourites drawer stores them. A
// window-modal dialog; main thread only.

#include <QDialog>
#include <QList>
#include <QVariantMap>

class QLabel;
class QLineEdit;
class QPushButton;

class QuorNewChannelSheet : public QDialog {
    Q_OBJECT
public:
    // favourites: the stored favourites, for the duplicate check.
    QuorNewChannelSheet(QWidget* parent, const QList<QVariantMap>& favourites);

    void setSheetTitle(const QString& title);
    void setModifyMode(bool modify);
    bool modifyMode() const { return m_modify; }
    // Fills the fields from a favourite and remembers its name as the one being edited.
    void setChannel(const QVariantMap& favourite);
    // {"ChannelName", "ChannelDescription", "ChannelKey" (only when one is typed)}.
    QVariantMap channel() const;
    // The name of the favourite being edited (empty when adding).
    QString editedName() const { return m_editedName; }

    // Accepts unless another favourite has the name (then an alert says so and the sheet stays).
    void acceptAction();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* keyField() const { return m_key; }
    QPushButton* acceptButton() const { return m_accept; }

private:
    bool nameIsTaken(const QString& name) const;

    QList<QVariantMap> m_favourites;
    QString m_editedName;
    bool m_modify = false;
    QLabel* m_title;
    QLineEdit* m_name;
    QLineEdit* m_description;
    QLineEdit* m_key;
    QPushButton* m_accept;
};
