#pragma once
// The ident daemon's privileges. Started as root (through pkexec) it becomes the user who asked
// for it (PKEXEC_UID) keeping nothing of root but the right to bind ports below 1024; started
// with that right as a file capability it keeps only that one. The right stays out of effect
// except around a bind.

#include <string>
#include <sys/types.h>

namespace IdentPrivileges {

// Drops everything the daemon does not need. The user whose connections the daemon answers for
// is the user it runs as afterwards. False, with why set, when the drop failed: the daemon must
// not go on then.
bool dropToServingUser(std::string* why);

// Puts the bind right into effect for one bind, and takes it out again. Both are harmless when
// the daemon does not hold the right (a bind of port 113 then fails with EACCES, unless the
// system lets every user bind it).
void raiseBindRight();
void lowerBindRight();

} // namespace IdentPrivileges
