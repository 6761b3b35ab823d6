#include "QRVoicePopUp.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMenu>

namespace {

QString menuTitle(QString text)
{
    // "&" marks a shortcut in a menu item's title.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Rows of the menu that belong together, in the menu's order.
struct Bunch {
    QString title;
    QList<int> rows;
};

void addTo(QList<Bunch>& bunches, QHash<QString, qsizetype>& index, const QString& title, int row)
{
    const auto found = index.constFind(title);
    if (found != index.cend()) {
        bunches[*found].rows.append(row);
        return;
    }
    index.insert(title, bunches.size());
    bunches.append({title, {row}});
}

} // namespace

QRVoicePopUp::QRVoicePopUp(QWidget* parent) : QComboBox(parent) {}

bool QRVoicePopUp::isLoading() const
{
    for (int row = 0; row < count(); ++row)
        if (itemData(row, LoadingRole).toBool())
            return true;
    return false;
}

void QRVoicePopUp::showPopup()
{
    if (m_menu && m_menu->isVisible())
        return;
    // Made anew each time: the voices may have come since.
    delete m_menu;
    m_menu = buildMenu();
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void QRVoicePopUp::hidePopup()
{
    if (m_menu)
        m_menu->hide();
}

QMenu* QRVoicePopUp::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("voiceMenu"));
    const auto addItem = [this](QMenu* into, int row) {
        QAction* action = into->addAction(menuTitle(itemText(row)));
        const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
        action->setEnabled(index.flags().testFlag(Qt::ItemIsEnabled));
        action->setCheckable(true);
        action->setChecked(row == currentIndex());
        connect(action, &QAction::triggered, this, [this, row] {
            setCurrentIndex(row);
            Q_EMIT activated(row);
            Q_EMIT textActivated(itemText(row));
        });
    };

    // "Default" and the other items without a language stay at the top; the voices go into the
    // submenus of their languages.
    QList<Bunch> languages;
    QHash<QString, qsizetype> languageAt;
    for (int row = 0; row < count(); ++row) {
        if (itemData(row, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")) {
            menu->addSeparator();
            continue;
        }
        const QString language = itemData(row, LanguageRole).toString();
        if (language.isEmpty())
            addItem(menu, row);
        else
            addTo(languages, languageAt, language, row);
    }

    for (qsizetype at = 0; at < languages.size(); ++at) {
        const Bunch& language = languages.at(at);
        QMenu* submenu = menu->addMenu(menuTitle(language.title));
        // A voice "Family+Variant" is a variant of the family's voice: a language with variants
        // gets a submenu per family of more than one voice.
        QList<Bunch> families;
        QHash<QString, qsizetype> familyAt;
        for (int row : language.rows)
            addTo(families, familyAt, itemText(row).section(QLatin1Char('+'), 0, 0), row);
        for (const Bunch& family : std::as_const(families)) {
            if (family.rows.size() == 1 || families.size() == 1) {
                for (int row : family.rows)
                    addItem(submenu, row);
                continue;
            }
            QMenu* variants = submenu->addMenu(menuTitle(family.title));
            for (int row : family.rows)
                addItem(variants, row);
        }
        // The default voice's language first, apart from the others.
        if (at == 0 && languages.size() > 1)
            menu->addSeparator();
    }
    return menu;
}
