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
// The user's documents folder as the desktop names it: XDG_DOCUMENTS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (xdg-user-dirs), ~/Documents where none is set. The default
// folder of logs and received files.
QString documentsDir();
// A folder a setting names, as the user or the defaults wrote it: "~/Documents" and what lies
// under it (the defaults' way of naming the documents folder) are in documentsDir(), any other
// "~" is expanded as expandTilde() does.
QString expandFolder(const QString& path);

QString crashReportsDir();   // appSupportDir()/CrashReports
QString scriptsDir();        // appSupportDir()/Scripts
QString contactsDir();       // appSupportDir()/Contacts

// Where the program's own files are, relative to the program itself, in one of two layouts.
// treeDir() is the parent of the folder that holds the executable: build/Quor for the build
// tree's build/Quor/bin/quor, the prefix (/usr) for an installed /usr/bin/quor. The environment
// variable QUOR_TREE_DIR, when it holds an absolute path, takes its place and names a build tree
// (tests whose executable lives outside the tree).
// The build tree holds Resources/ beside bin/: resources in Resources/, plug-ins in PlugIns/,
// panes in PreferencePanes/, the library and the modules in lib/, the helper programs in
// libexec/. An installed program (no Resources/ beside bin/, its data folder there instead)
// finds them as the install rules lay them out under the prefix: resources in share/quor,
// the library, modules, PlugIns/ and PreferencePanes/ in lib/quor, helpers in libexec/quor
// (the folders GNUInstallDirs chose at build time).
QString treeDir();
bool isInstalled();              // the installed layout, not a build tree
QString resourcesDir();          // Resources, or <datadir>/quor
QString plugInsDir();            // PlugIns, or <libdir>/quor/PlugIns
QString preferencePanesDir();    // PreferencePanes, or <libdir>/quor/PreferencePanes
QString modulesDir();            // lib, or <libdir>/quor: the modules loaded on first use
QString libexecDir();            // libexec, or <libexecdir>/quor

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
