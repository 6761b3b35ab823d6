// Building the contextual menu from a popup's record and running its items.
#include "QRPopupMenuPresenter.h"
#include "QRContext.h"
#include "QRPopupsManager.h"
#include "QRCommand.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QThread>

namespace {

// The key sequence of a shortcut text with a modifier mask of the stored form (shift 0x20000,
// control 0x40000, option 0x80000, command 0x100000): command is Ctrl, option Alt, control Meta.
QKeySequence keySequence(const QString& shortcut, quint32 mask)
{
    // Without a key the mask means nothing, and the item gets no shortcut.
    if (shortcut.isEmpty())
        return {};
    QString text;
    if (mask & 0x100000)
        text += QStringLiteral("Ctrl+");
    if (mask & 0x40000)
        text += QStringLiteral("Meta+");
    if (mask & 0x80000)
        text += QStringLiteral("Alt+");
    if (mask & 0x20000)
        text += QStringLiteral("Shift+");
    // Only the first character counts: "k" with the mask 0x120000 gives "Ctrl+Shift+K".
    return QKeySequence(text + shortcut.left(1).toUpper(), QKeySequence::PortableText);
}

} // namespace

QRPopupMenuPresenter::QRPopupMenuPresenter(QRScriptHost* scripts)
    : m_scripts(scripts)
    , m_contextual(std::make_unique<QMenu>())
{
    m_contextual->setTitle(QStringLiteral("Quor Contextual Menu"));
    m_contextual->setObjectName(QStringLiteral("QuorContextualMenu"));
    // Validation runs at each opening, just before the menu appears, so titles and enabled states
    // reflect that moment.
    connect(m_contextual.get(), &QMenu::aboutToShow, this, [this] { validateItems(m_contextual.get()); });
}

QRPopupMenuPresenter::~QRPopupMenuPresenter() = default;

// Definitions live in QRPopupsManager and are looked up at each showing, so a menu defined again
// appears in its new form the next time.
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
    // A call from another thread is queued to the presenter's thread, since widgets may be used
    // only there, and returns before the menu is shown. The context can be deleted in the
    // meantime, hence the guarded pointer.
    if (QThread::currentThread() == thread()) {
        showOnMainThread(title, params, context);
        return;
    }
    QPointer<QRContext> guarded(context);
    QMetaObject::invokeMethod(this, [this, title, params, guarded] { showOnMainThread(title, params, guarded); },
                              Qt::QueuedConnection);
}

void QRPopupMenuPresenter::resetContextualMenu()
{
    m_contextual->clear();
}

// Refills the one shared menu, so the previous items are removed first. The parameters and context
// are kept in members because validation needs them later, when the menu opens. The returned menu
// still belongs to the presenter.
QMenu* QRPopupMenuPresenter::fillContextualMenu(const QVariantMap& menu, const QStringList& params,
                                                QRContext* context)
{
    resetContextualMenu();
    m_params = params;
    m_context = context;
    m_contextual->setTitle(menu.value(QRPopupsManager::MenuTitleKey).toString());
    addItems(m_contextual.get(), menu.value(QRPopupsManager::MenuItemsKey).toList(), params, context);
    return m_contextual.get();
}

void QRPopupMenuPresenter::addItems(QMenu* menu, const QVariantList& items, const QStringList& params,
                                    QRContext* context)
{
    // The guarded copy is what the item handlers capture: a menu can stay open longer than its
    // context lives.
    const QPointer<QRContext> guarded(context);
    for (const QVariant& entry : items) {
        const QVariantMap item = entry.toMap();
        // The key's presence is enough, whatever its value, and it wins over a submenu or code in
        // the same entry.
        if (item.contains(QRPopupsManager::ItemSeparatorKey)) {
            menu->addSeparator();
            continue;
        }
        const QString title = item.value(QRPopupsManager::ItemTitleKey).toString();
        if (item.contains(QRPopupsManager::ItemSubmenuKey)) {
            const QVariantMap sub = item.value(QRPopupsManager::ItemSubmenuKey).toMap();
            QMenu* submenu = menu->addMenu(title);
            // Each submenu validates its own items on opening, because validating the parent does
            // not go down into it.
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { validateItems(submenu); });
            addItems(submenu, sub.value(QRPopupsManager::MenuItemsKey).toList(), params, context);
            continue;
        }
        QAction* action = menu->addAction(title);
        action->setShortcut(keySequence(item.value(QRPopupsManager::ItemShortcutKey).toString(),
                                        quint32(item.value(QRPopupsManager::ItemKeyModifierKey).toULongLong())));
        // Holds only the keys the record has. Validation reads its code back from the action's
        // data, while the code to run is captured in the handler below.
        QVariantMap represented;
        if (item.contains(QRPopupsManager::ItemCodeKey))
            represented.insert(QStringLiteral("Code"), item.value(QRPopupsManager::ItemCodeKey).toString());
        if (item.contains(QRPopupsManager::ItemValidationKey))
            represented.insert(QStringLiteral("Validation"), item.value(QRPopupsManager::ItemValidationKey).toString());
        action->setData(represented);
        const QString code = represented.value(QStringLiteral("Code")).toString();
        // Parameters are captured by value, so the item runs with those the menu was filled with.
        connect(action, &QAction::triggered, this, [this, code, params, guarded] { runItemCode(code, params, guarded); });
    }
}

void QRPopupMenuPresenter::showOnMainThread(const QString& title, const QStringList& params, QRContext* context)
{
    // The lookup happens here, after any change of thread, so a menu removed while the call was
    // queued is simply not shown.
    const std::optional<QVariantMap> menu = QRPopupsManager::popupWithName(title);
    if (!menu)
        return;
    fillContextualMenu(*menu, params, context);
    const QPoint pos = QCursor::pos();
    // The call returns without waiting for a choice. The signal therefore means that the menu was
    // opened, not that an item was picked.
    m_contextual->popup(pos);
    Q_EMIT contextualMenuShown(pos);
}

void QRPopupMenuPresenter::runItemCode(const QString& code, const QStringList& params,
                                       const QPointer<QRContext>& context)
{
    if (code.isEmpty() || !m_scripts)
        return;
    // If the context has gone by now, the script host receives null.
    m_scripts->parseCommandBuffer(code, context.data(), params);
}

// Runs each item's validation code in a fresh frame, with the menu's parameters and the variables
// title and multiple. The code can rename the item by changing title and decides through its
// return value whether the item is enabled. Items without validation code, submenu entries and
// separators among them, are left as they are.
void QRPopupMenuPresenter::validateItems(QMenu* menu)
{
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString multiple = m_multiple && m_multiple() ? QStringLiteral("1") : QStringLiteral("0");
    for (QAction* action : menu->actions()) {
        const QString code = action->data().toMap().value(QStringLiteral("Validation")).toString();
        if (code.isEmpty())
            continue;
        QRCommand frame(code, nullptr, m_context.data());
        if (!m_params.isEmpty())
            frame.setParamsList(m_params);
        frame.dataContainer()->addVariable(QStringLiteral("title"), action->text());
        frame.dataContainer()->addVariable(QStringLiteral("multiple"), multiple);
        // A failed validation is printed but does not stop the loop; the title and the return
        // buffer are still applied.
        if (!parser->parseCommand(frame) && frame.hasError())
            parser->printError(frame);
        // A renamed item keeps its new text, so a submenu opened again before the next refill
        // hands that text to its code as title.
        const QString title = frame.dataContainer()->variableWithName(QStringLiteral("title")).value_or(action->text());
        if (title != action->text())
            action->setText(title);
        const QString returned = frame.returnBuffer();
        // Code that leaves the return buffer null keeps the item enabled. Otherwise the text must
        // read as a number other than zero: " 1 " enables, while "0", blanks and "yes" disable,
        // since text that is no number converts to 0.
        action->setEnabled(returned.isNull() || returned.trimmed().toLongLong() != 0);
    }
}
