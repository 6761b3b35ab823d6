#pragma once
// The plain pages of the preferences window, built into the program: Interface, Colors, Text,
// Connection, Messages, UserInfo, Logs, Sounds, Flood and Plugins. Each edits settings the
// preference model already has, with the same load-on-show, store-on-leave contract as the pane
// bundles. Main thread only.

#include <QIcon>
#include <QString>

class QRPreferencePane;

namespace QRPrefsPages {

// A new page of that name; null for a name that is not a built-in page.
QRPreferencePane* makePage(const QString& name);
// The icon of a built-in page (from the desktop's theme, else the style's).
QIcon iconForPage(const QString& name);

} // namespace QRPrefsPages
