// Building the contextual menu from a popup's record and running its items.
#include "QRPopupMenuPresenter.h"
#include "QRPopupShortcut.h"
#include "QRContext.h"
#include "QRPopupsManager.h"
#include "QRCommand.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include "QRMainThreadCheck.h"
#include "QRMenu.h"
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QThread>
#include <utility>

QRPopupMenuPresenter::QRPopupMenuPresenter(QRScriptHost* scripts)
    : m_scripts(scripts)
    , m_contextual(std::make_unique<QRMenu>())
{
    m_contextual->setTitle(QStringLiteral("Quor Contextual Menu"));
    m_contextual->setObjectName(QStringLiteral("QuorContextualMenu"));
}

QRPopupMenuPresenter::~QRPopupMenuPresenter() = default;

void QRPopupMenuPresenter::defineMenu(const QString& title, const QVariantList& items)
{
    QRPopupsManager::defineMenu(title, items);
}

bool QRPopupMenuPresenter::hasMenu(const QString& title)
{
    return QRPopupsManager::popupWithName(title).has_value();
}

void QRPopupMenuPresenter::popupMenu(const QString& title, const QStringList& params, QRContext* context)
{
    // A caller on another thread returns at once, before the menu is filled. If the context is
    // deleted before the queued call runs, it arrives as null.
    if (QThread::currentThread() == thread()) {
        showOnMainThread(title, params, context);
        return;
    }
    QPointer<QRContext> guarded(context);
    QMetaObject::invokeMethod(this, [this, title, params, guarded] { showOnMainThread(title, params, guarded); },
                              Qt::QueuedConnection);
}

// Runs the handler of a click and then shows a single menu: what the handler filled in, a
// separator and the standard actions. If the handler filled nothing, the previous contents are
// cleared and the standard actions stand alone; with neither, no menu appears. Without a shared
// presenter, or off the main thread, only the handler runs.
void QRPopupMenuPresenter::runClickHandler(const QPoint& globalPos, const std::function<void()>& handler,
                                           const QList<QAction*>& standard)
{
    auto* presenter = dynamic_cast<QRPopupMenuPresenter*>(QRScriptMenuServices::shared());
    if (!presenter || !QRMainThreadCheck::onMainThread("QRPopupMenuPresenter::runClickHandler")) {
        handler();
        return;
    }
    const QPointer<QRPopupMenuPresenter> guarded(presenter);
    // Only the outermost click resets the flag and shows the menu. A handler that triggers another
    // click raises the depth from 1 to 2; the inner call brings it back to 1 and returns, and the
    // outer one reaches 0 and goes on.
    if (presenter->m_clickDepth++ == 0)
        presenter->m_filledForClick = false;
    handler();
    // The handler may have destroyed the presenter, so the guard is tested before the depth is
    // touched.
    if (!guarded || --presenter->m_clickDepth > 0)
        return;
    if (!std::exchange(presenter->m_filledForClick, false)) {
        if (standard.isEmpty())
            return;
        presenter->resetContextualMenu();
    } else if (!standard.isEmpty()) {
        presenter->m_contextual->addSeparator();
    }
    // The menu does not take ownership of these actions, so clearing it later removes them without
    // deleting them.
    presenter->m_contextual->addActions(standard);
    presenter->m_contextual->popup(globalPos);
    Q_EMIT presenter->contextualMenuShown(globalPos);
}

void QRPopupMenuPresenter::resetContextualMenu()
{
    m_contextual->clear();
}

QMenu* QRPopupMenuPresenter::fillContextualMenu(const QVariantMap& menu, const QStringList& params,
                                                QRContext* context)
{
    // Items keep no copy of the parameters or context; they read both from this menu when
    // validated or chosen.
    m_contextual->setParameters(params);
    m_contextual->setContext(context);
    fillMenu(m_contextual.get(), menu);
    return m_contextual.get();
}

void QRPopupMenuPresenter::fillMenu(QRMenu* menu, const QVariantMap& record)
{
    menu->clear();
    // One validation per menu, however often it is refilled.
    disconnect(menu, &QMenu::aboutToShow, this, nullptr);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateItems(menu, menu); });
    menu->setTitle(record.value(QRPopupsManager::MenuTitleKey).toString());
    addItems(menu, record.value(QRPopupsManager::MenuItemsKey).toList(), menu);
}

void QRPopupMenuPresenter::addItems(QMenu* menu, const QVariantList& items, QRMenu* root)
{
    const QPointer<QRMenu> guardedRoot(root);
    for (const QVariant& entry : items) {
        const QVariantMap item = entry.toMap();
        // The key's presence alone makes a separator; its value and the entry's other keys are
        // ignored.
        if (item.contains(QRPopupsManager::ItemSeparatorKey)) {
            menu->addSeparator();
            continue;
        }
        const QString title = item.value(QRPopupsManager::ItemTitleKey).toString();
        if (item.contains(QRPopupsManager::ItemSubmenuKey)) {
            const QVariantMap sub = item.value(QRPopupsManager::ItemSubmenuKey).toMap();
            auto* submenu = new QRMenu(title, menu);
            menu->addMenu(submenu);
            // A submenu is validated when it opens itself, not along with its parent, but against
            // the top menu's parameters and context.
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu, guardedRoot] {
                if (guardedRoot)
                    validateItems(submenu, guardedRoot);
            });
            // root is passed down unchanged, so items at any depth run with the top menu's values.
            addItems(submenu, sub.value(QRPopupsManager::MenuItemsKey).toList(), root);
            continue;
        }
        QAction* action = menu->addAction(title);
        action->setShortcut(QRPopupShortcut::keySequence(item.value(QRPopupsManager::ItemShortcutKey).toString(),
                                        quint32(item.value(QRPopupsManager::ItemKeyModifierKey).toULongLong())));
        QVariantMap represented;
        if (item.contains(QRPopupsManager::ItemCodeKey))
            represented.insert(QStringLiteral("Code"), item.value(QRPopupsManager::ItemCodeKey).toString());
        if (item.contains(QRPopupsManager::ItemValidationKey))
            represented.insert(QStringLiteral("Validation"), item.value(QRPopupsManager::ItemValidationKey).toString());
        action->setData(represented);
        // Captured as text when the menu is built: redefining the popup later does not change
        // items already shown. An item without code gets an empty string, which runItemCode
        // ignores.
        const QString code = represented.value(QStringLiteral("Code")).toString();
        connect(action, &QAction::triggered, this, [this, code, guardedRoot] { runItemCode(code, guardedRoot); });
    }
}

void QRPopupMenuPresenter::showOnMainThread(const QString& title, const QStringList& params, QRContext* context)
{
    if (!QRMainThreadCheck::onMainThread("QRPopupMenuPresenter::showOnMainThread"))
        return;
    const std::optional<QVariantMap> menu = QRPopupsManager::popupWithName(title);
    // An unknown title leaves the contextual menu's previous contents untouched.
    if (!menu)
        return;
    fillContextualMenu(*menu, params, context);
    // The click being handled shows the menu once its handler is done.
    if (m_clickDepth > 0) {
        m_filledForClick = true;
        return;
    }
    const QPoint pos = QCursor::pos();
    m_contextual->popup(pos);
    Q_EMIT contextualMenuShown(pos);
}

void QRPopupMenuPresenter::runItemCode(const QString& code, const QPointer<QRMenu>& root)
{
    if (code.isEmpty() || !m_scripts || !root)
        return;
    m_scripts->parseCommandBuffer(code, root->context(), root->parameters());
}

// Runs each item's validation code just before the menu shows. The code sees the item's title and
// the "multiple" flag as variables; it may change the title, and its return value decides whether
// the item is enabled.
void QRPopupMenuPresenter::validateItems(QMenu* menu, QRMenu* root)
{
    const QStringList params = root->parameters();
    QRContext* context = root->context();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString multiple = m_multiple && m_multiple() ? QStringLiteral("1") : QStringLiteral("0");
    for (QAction* action : menu->actions()) {
        // Separators and submenu entries carry no data, so they end up with empty code and are
        // skipped, as are items without validation.
        const QString code = action->data().toMap().value(QStringLiteral("Validation")).toString();
        if (code.isEmpty())
            continue;
        // A new frame for each item keeps variables and return values from leaking into the next
        // one.
        QRCommand frame(code, nullptr, context);
        if (!params.isEmpty())
            frame.setParamsList(params);
        frame.dataContainer()->addVariable(QStringLiteral("title"), action->text());
        frame.dataContainer()->addVariable(QStringLiteral("multiple"), multiple);
        if (!parser->parseCommand(frame) && frame.hasError())
            parser->printError(frame);
        // A changed title stays on the action, so the next validation starts from it and not from
        // the record's title.
        const QString title = frame.dataContainer()->variableWithName(QStringLiteral("title")).value_or(action->text());
        if (title != action->text())
            action->setText(title);
        const QString returned = frame.returnBuffer();
        // Code that returned nothing leaves a null buffer and the item enabled. Otherwise the
        // number counts: "1" or " 2 " enables, while "0", an empty string or a word such as "yes"
        // converts to 0 and disables.
        action->setEnabled(returned.isNull() || returned.trimmed().toLongLong() != 0);
    }
}
