#pragma once
// Where sound files live and which files count as sounds: one rule for the event sounds, the
// sounds of action rules, CTCP SOUND and the sound list editor. A sound is found by name (a plain
// file name, its extension optional) in the user's folder ($XDG_DATA_HOME/Quor/Sounds, flat),
// then in the program's own Resources/Sounds, then in the "sounds" tree of each system data
// folder ($XDG_DATA_DIRS, by default /usr/local/share then /usr/share). The system trees are
// searched deep: sound themes keep their files in subfolders (freedesktop/stereo/bell.oga), so a
// flat search of /usr/share/sounds finds nothing. Any thread; every call reads the file system
// and the environment afresh.

#include <QString>
#include <QStringList>

namespace SoundFiles {

// The accepted extensions, lower case without the dot, in the order a name without extension is
// tried: what the sound decoder reads (WAV, AIFF, FLAC, Ogg Vorbis and Opus).
QStringList extensions();
// True when fileName ends in one of extensions() (case-insensitive).
bool hasSoundExtension(const QString& fileName);
// "*.wav *.aiff ..." for a file dialog's filter.
QString nameFilter();

// $XDG_DATA_HOME/Quor/Sounds; ensureUserFolder() creates it when missing (true when it exists).
QString userFolder();
bool ensureUserFolder();
// The program's Resources/Sounds.
QString resourcesFolder();
// "<dir>/sounds" for each folder of $XDG_DATA_DIRS (default "/usr/local/share:/usr/share").
QStringList systemTrees();

// The names (with extension) of the sound files directly in folder, sorted; empty when the
// folder is missing.
QStringList namesIn(const QString& folder);
// The paths of the sound files anywhere under tree, sorted by path (links to folders are not
// followed).
QStringList filesUnder(const QString& tree);

// True when name can be looked up: not empty, no "/", no NUL, not "." or "..".
bool isPlainName(const QString& name);
// The file of the sound called name: in the user's folder, the resources, then the system trees;
// in each, "<name>" itself when it carries an accepted extension, else "<name>.<ext>" in the
// order of extensions() (in a tree, the first path in sorted order). Empty when none is found or
// the name is not plain.
QString find(const QString& name);

} // namespace SoundFiles
