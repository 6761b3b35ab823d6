#pragma once
// Where Quor keeps its files on Linux, and the checks that keep names from the network inside
// the folder they are meant for. Every function reads the environment when it is called, so a
// changed HOME or XDG variable takes effect at once.

#include <QString>

namespace Paths {

// $XDG_DATA_HOME/Quor (default ~/.local/share/Quor): the scripts' data files, crash reports,
// user scripts, contacts.
QString appSupportDir();
// $XDG_CONFIG_HOME/Quor (default ~/.config/Quor).
QString configDir();
// The preference store: configDir()/Preferences.plist.
QString preferencesFile();
// The crash reporter's own settings: configDir()/QuorCrashReporter.plist.
QString crashReporterSettingsFile();
// ~/Documents, the default folder for logs.
QString documentsDir();

QString crashReportsDir();   // appSupportDir()/CrashReports
QString scriptsDir();        // appSupportDir()/Scripts
QString contactsDir();       // appSupportDir()/Contacts

// The runnable tree: the parent of the folder that holds the executable (build/Quor when the
// program is build/Quor/bin/quor). The environment variable QUOR_TREE_DIR, when it holds an
// absolute path, takes its place (tests whose executable lives outside the tree).
QString treeDir();
QString resourcesDir();          // treeDir()/Resources
QString plugInsDir();            // treeDir()/PlugIns
QString preferencePanesDir();    // treeDir()/PreferencePanes
QString libexecDir();            // treeDir()/libexec

// "~" and "~/..." become the home folder, "~user/..." that user's home; anything else (and a
// "~user" that does not exist) is returned unchanged.
QString expandTilde(const QString& path);

// A free name beside path for a copy kept aside: "<path>.<tag>-<yyyyMMdd-HHmmss>", with "-2",
// "-3" ... added while that name is taken (a dangling link counts as taken); empty after 1000.
QString freeSidePath(const QString& path, const QString& tag);

// Creates path and its missing parents; true when it exists as a folder afterwards.
bool ensureDir(const QString& path);

// Reduces a name from outside (the network, a channel or nick name) to a plain file name: its
// last "/"-separated component, without NUL characters and without leading dots, cut on a
// character boundary to at most maxBytes (1 to 255) bytes of UTF-8, so that a caller who adds a
// suffix can keep the whole name within the 255 bytes a file system takes. Never empty: a name
// with nothing left becomes "_". Other characters, ":" included, are left alone.
QString safeFileName(const QString& name, qsizetype maxBytes = 255);

// True when path lies strictly inside folder once both are made absolute and resolved the way
// the kernel would open them: "." and ".." applied in order and every symbolic link of the
// existing part followed (dangling links included). "/a/bc" is not inside "/a/b", and a folder
// is not inside itself. Empty arguments and symlink loops answer false.
bool isInside(const QString& folder, const QString& path);

} // namespace Paths
