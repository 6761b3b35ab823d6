#pragma once
// The dialog that arranges the toolbar: the items it may hold on the left, the items it shows,
// in order, on the right; buttons move an item across, up or down, or bring back the default set.
// Main thread only.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QListWidgetItem;

class QRToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    QRToolbarCustomizeDialog(const QStringList& shown, QWidget* parent = nullptr);

    // The arrangement as it stands in the dialog.
    QStringList itemIdentifiers() const;

    // What the buttons do, with the selected row of the list they act on.
    void addSelected();
    void removeSelected();
    void moveSelected(int by);
    void useDefaultSet();

    QListWidget* availableList() const { return m_available; }
    QListWidget* shownList() const { return m_shown; }

private:
    void fill(const QStringList& shown);
    static QListWidgetItem* makeRow(const QString& identifier);

    QListWidget* m_available;
    QListWidget* m_shown;
};
