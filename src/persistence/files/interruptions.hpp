// How file work learns that a signal asks it to stop.
#pragma once

namespace cortexa {

// What file work does when a signal interrupts one of its system calls
// (EINTR): the caller runs its own signal handling and says whether to go on.
// The file layer knows nothing of the interpreter; the binding passes one in.
class Interruptions {
public:
    // Called after a system call failed with EINTR, and now and then while
    // a source that never blocks is read. True: retry the call, or go on.
    // False: give up; the caller keeps its own record of why.
    virtual bool resume() = 0;

protected:
    ~Interruptions() = default;
};

// Retries every interrupted call.
class AlwaysResume final : public Interruptions {
public:
    bool resume() override { return true; }
};

}  // namespace cortexa
