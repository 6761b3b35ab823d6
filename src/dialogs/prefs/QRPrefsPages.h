#pragma once
// The pages of the preferences window, one row each in pages(): its name, labels, place in the
// "Show All" overview and in the toolbar, and what makes it. A page is either built into the
// program (Interface, Colors, Text, Connection, Messages, UserInfo, Logs, Sounds, Flood and
// Plugins: each edits settings the preference model already has, with the same load-on-show,
// store-on-leave contract as the pane bundles) or a pane bundle in PreferencePanes/ (Pondrel,
// Antispam, Ident and Sonavis). The window's lists are all made from this table. Main thread only.

#include <QIcon>
#include <QList>
#include <QString>

class QRPreferencePane;

namespace QRPrefsPages {

// The rows of the "Show All" overview, in order; overviewTitle() gives each its title.
enum class OverviewRow { LookAndFeel, IRC, General, Security };
inline constexpr int OverviewRowCount = 4;
QString overviewTitle(OverviewRow row);

struct Page {
    // The identifier of its toolbar item, its overview button and its page of the window.
    const char* name;
    // Untranslated; toolbarLabel() and overviewLabel() give them translated.
    const char* toolbar;
    const char* overview;
    // Its row in the overview; within a row, pages keep the order of the table.
    OverviewRow row;
    // Its place among the toolbar's items the user may choose (1 is first after "Show All" and the
    // separator), and whether it is in the toolbar's default set.
    int toolbarPlace;
    bool inDefaultToolbar;
    // A built-in page: makes it. Null: the page is the bundle PreferencePanes/<name>.prefPane.
    QRPreferencePane* (*make)();
    // A built-in page's icon: a name of the desktop's theme, else a QStyle::StandardPixmap.
    const char* themeIcon;
    int styleIcon;

    QString identifier() const { return QString::fromLatin1(name); }
    QString toolbarLabel() const;
    QString overviewLabel() const;
    bool isBundle() const { return make == nullptr; }
};

// Every page, in the window's order.
const QList<Page>& pages();
// The row of that name; null for a name that is not a page.
const Page* page(const QString& name);

// A new built-in page of that name; null for a name that is not a built-in page.
QRPreferencePane* makePage(const QString& name);
// The icon of a built-in page (from the desktop's theme, else the style's).
QIcon iconForPage(const QString& name);

} // namespace QRPrefsPages
