#pragma once
// Shows the user's popup menus: the one shared contextual menu ("Quor Contextual Menu") is emptied,
// retitled and refilled from a popup's menu record, then popped up at the mouse pointer; a chosen
// item runs its script code in the context the menu was asked for, with the menu's parameters as
// positional parameters. It is the application's QRScriptMenuServices: DEFMENU and POPUP reach it
// from any script thread, and it does its widget work on the main thread. Created on the main thread.
#include "QRScriptMenuServices.h"
#include "QRMenu.h"
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QRScriptHost;

class QRPopupMenuPresenter : public QObject, public QRScriptMenuServices {
    Q_OBJECT
public:
    explicit QRPopupMenuPresenter(QRScriptHost* scripts);
    ~QRPopupMenuPresenter() override;

    void setScriptHost(QRScriptHost* scripts) { m_scripts = scripts; }
    // Answers whether two or more users are selected in the users list (the variable "multiple"
    // of the items' validation code); without it "multiple" is "0".
    void setMultipleSelection(std::function<bool()> multiple) { m_multiple = std::move(multiple); }

    // --- QRScriptMenuServices (any thread) ------------------------------------------------------
    void defineMenu(const QString& title, const QVariantList& items) override;
    bool hasMenu(const QString& title) override;
    void popupMenu(const QString& title, const QStringList& params, QRContext* context) override;

    // --- Main thread ----------------------------------------------------------------------------
    // Runs handler, the popup event of a right click (or the menu key) at globalPos: a POPUP it
    // runs only fills the contextual menu, and the menu is shown once, at globalPos, after the
    // handler, when a POPUP filled it. The view's own items (standard: Copy, Select All; not
    // owned) follow the popup's items below a separator, or make the menu alone when no POPUP
    // filled it. Without a registered presenter the handler just runs.
    static void runClickHandler(const QPoint& globalPos, const std::function<void()>& handler,
                                const QList<QAction*>& standard = {});
    // The shared contextual menu, and emptying it.
    QMenu* contextualMenu() const { return m_contextual.get(); }
    void resetContextualMenu();
    // Empties the contextual menu and fills it from the menu record; its items run their code in
    // context with params. Before a menu shows, each item with validation code runs it in that
    // context with params and the variables "title" and "multiple": a RETURN value enables the
    // item when it is a non-zero number, a changed "title" retitles it. Returns the contextual menu.
    QMenu* fillContextualMenu(const QVariantMap& menu, const QStringList& params, QRContext* context);
    // Empties menu and fills it from the menu record the same way; the items run their code with
    // the menu's own parameters and context, read when an item is chosen or validated.
    void fillMenu(QRMenu* menu, const QVariantMap& record);

Q_SIGNALS:
    // The contextual menu was popped up at pos (global coordinates).
    void contextualMenuShown(const QPoint& pos);

private:
    void addItems(QMenu* menu, const QVariantList& items, QRMenu* root);
    void showOnMainThread(const QString& title, const QStringList& params, QRContext* context);
    void runItemCode(const QString& code, const QPointer<QRMenu>& root);
    void validateItems(QMenu* menu, QRMenu* root);

    std::function<bool()> m_multiple;
    // While a click's popup event runs: how deep, and whether a POPUP filled the menu.
    int m_clickDepth = 0;
    bool m_filledForClick = false;

    QRScriptHost* m_scripts = nullptr;
    std::unique_ptr<QRMenu> m_contextual;
};
