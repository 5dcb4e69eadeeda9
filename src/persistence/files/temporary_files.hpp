// The new files that saves write beside their target before renaming them over it.
#pragma once

// The new files that saves write beside their target before renaming them
// over it. Each is named ".<target's name>.<12 hex digits>.tmp", the digits
// a mark of the file's inode number, and is locked (flock) by its save for
// as long as the save lives, so a file so named whose lock can be taken was
// left by a save that died, and may go.
#include <string>

#include "persistence/files/interruptions.hpp"
#include "persistence/files/system_calls.hpp"

namespace cortexa {

// Creates a new, empty, locked file beside `target` and names it in
// `created`. Returns 0 or the error number (kCancelled included).
int create_temporary(const std::string& target, sys::Descriptor& out, std::string& created,
                     Interruptions& interruptions);

// Removes the temporaries of `target` left by saves that died, never one
// that a live save holds nor a file that only looks like one. Failures are
// ignored: what cannot be examined, opened, locked or removed stays.
void remove_dead_temporaries(const std::string& target);

}  // namespace cortexa
