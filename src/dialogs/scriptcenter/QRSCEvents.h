#pragma once
// The Script Center's events pane: the event manager's handlers under two groups, "Literal" (the
// named events) and "Numeric" (server replies), then by event, each handler with its code in the
// editor and its disable and temporary boxes. The first handler of a named event is made from the
// "Literal" row with a chooser of the events the interpreter knows; of a numeric event from the
// "Numeric" row by entering its number (0 to 999, kept as the three digits the server sends, so
// "1" is "001"). Code is stored exactly as typed. Keeps in step with the manager through
// "EventsDidChange". Main thread only.
#include "QREvent.h"
#include "QRSCPane.h"
#include <QHash>

class QAction;
class QCheckBox;

class QRSCEvents : public QRSCPane {
    Q_OBJECT
public:
    explicit QRSCEvents(QRSCenterController* controller);
    ~QRSCEvents() override;

    bool loadData() override;
    void validateMenu() override;
    void selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* before) override;

    // The pane's menu item: a new handler for the selected row's event; on "Literal" the chooser
    // of named events opens, on "Numeric" the entry of a number.
    void addEvent();
    void removeEvent();
    // A new handler of the named event type / of the numeric event text; false when the type is
    // not one the interpreter knows or the text is not a number from 0 to 999.
    bool addLiteralEvent(const QString& type);
    bool addNumericEvent(const QString& text);

    // The rows: group, event and handler.
    QTreeWidgetItem* groupRow(bool numeric) const;
    QTreeWidgetItem* eventRow(bool numeric, const QString& type) const;
    QREventPtr handlerOf(QTreeWidgetItem* item) const;

    QCheckBox* disableBox() const { return m_disableEvent; }
    QCheckBox* temporaryBox() const { return m_tempEvent; }
    QAction* addAction() const { return m_add; }
    QAction* removeAction() const { return m_remove; }

protected:
    bool hasSelectedEntry() const override { return m_selected != nullptr; }
    void storeSelected(const QString& code) override;
    std::optional<QString> nameOf(QTreeWidgetItem* item) const override;
    bool acceptsName(QTreeWidgetItem* item, const QString& name) const override;
    void storeName(QTreeWidgetItem* item, const QString& name) override;

private:
    enum Kind { GroupRow = 1, EventRow, HandlerRow };
    void showRow(QTreeWidgetItem* item);
    void temporaryEvent();
    bool addHandler(bool numeric, const QString& type);
    QTreeWidgetItem* rowOfHandler(const QREventPtr& handler) const;

    QCheckBox* m_disableEvent;
    QCheckBox* m_tempEvent;
    QAction* m_add;
    QAction* m_remove;
    QHash<QTreeWidgetItem*, QREventPtr> m_handlers;
    QREventPtr m_selected;
};
