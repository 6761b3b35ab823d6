#pragma once
// The user's private folder for local sockets. Reads the environment when called.

#include <QString>

namespace Paths {

// The user's private folder for sockets: $XDG_RUNTIME_DIR when it holds an absolute path (made
// 0700 when missing), else "<temporary folder>/quor-<uid>", made 0700 when missing. Either must be
// a folder of this user that no one else may enter or write (a link is refused for the folder
// made here); otherwise the answer is empty, with why set.
QString privateRuntimeDir(QString* why = nullptr);

} // namespace Paths
