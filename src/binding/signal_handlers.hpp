// File work without the interpreter lock, interruptible by Python's signal handlers.
#pragma once

#include "binding/python.hpp"
#include "persistence/files/interruptions.hpp"

namespace cortexa::binding {

// Gives the interpreter lock up for the life of the object, so that other
// threads run while file work that touches no Python object goes on; takes
// it back when the object goes, exceptions included.
class ReleasedInterpreter {
public:
    ReleasedInterpreter() noexcept : state_(PyEval_SaveThread()) {}
    ReleasedInterpreter(const ReleasedInterpreter&) = delete;
    ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;
    ~ReleasedInterpreter() { PyEval_RestoreThread(state_); }

    // Holds the lock again for a moment, as `action` needs it.
    template <class Action>
    auto with_lock(Action action) {
        PyEval_RestoreThread(state_);
        auto result = action();
        state_ = PyEval_SaveThread();
        return result;
    }

private:
    PyThreadState* state_;
};

// Runs the interpreter's signal handlers when a signal interrupts a system
// call of the file work, as Python's own file functions do: a handler that
// raises stops the work, and its exception is the call's.
//
// While the object is borrowed the handlers wait: a handler that used the
// same graph would meet the borrow and fail. They run once the borrow is
// given back (run_waiting).
class SignalHandlers final : public Interruptions {
public:
    // Handlers run (or wait) while the interpreter lock is held, or given
    // up in `released`.
    void run_in(ReleasedInterpreter* released) noexcept {
        released_ = released;
        waiting_ = false;
    }
    void make_wait() noexcept { waiting_ = true; }

    bool resume() override;

    // Runs the handlers of signals that came while they had to wait. False
    // when one raised; its exception is set.
    bool run_waiting();

private:
    ReleasedInterpreter* released_ = nullptr;
    bool waiting_ = false;
    bool came_ = false;
};

}  // namespace cortexa::binding
