// The borrow rule: a call takes its graph for shared or exclusive use; a call
// of the same thread that meets the borrow is refused, one of another thread
// waits for it.
#pragma once

#include <cstdint>

#include "binding/python.hpp"

namespace cortexa::binding {

enum class Use { none, shared, exclusive };

// How one graph is in use. On a regular interpreter it changes only with the
// interpreter lock held; without that lock, only inside the object's
// critical section.
struct BorrowState {
    // 0: free; n > 0: in shared use by n calls; -1: in exclusive use.
    Py_ssize_t count;
    // The thread whose calls hold the graph while `count` is not 0. Only one
    // thread's calls hold it at a time, so calls that meet a borrow of their
    // own thread are re-entry (Python code that an argument's conversion
    // runs), and all others are calls to make wait.
    std::uintptr_t holder;
    // Calls of other threads waiting for the graph to be free, and how often
    // it became free while some waited: a waiter sleeps until that moves.
    Py_ssize_t waiters;
    std::uint64_t freed;
};

// The object's critical section where the interpreter has no lock to keep
// threads apart; nothing where the interpreter lock already does.
class ObjectSection {
public:
#ifdef Py_GIL_DISABLED
    explicit ObjectSection(PyObject* object) noexcept {
        PyCriticalSection_Begin(&section_, object);
    }
    ~ObjectSection() { PyCriticalSection_End(&section_); }
#else
    explicit ObjectSection(PyObject*) noexcept {}
#endif
    ObjectSection(const ObjectSection&) = delete;
    ObjectSection& operator=(const ObjectSection&) = delete;

private:
#ifdef Py_GIL_DISABLED
    PyCriticalSection section_;
#endif
};

namespace detail {
// The calling thread, told apart from every other live thread. Every call
// asks, so where the compiler can, this reads the thread pointer in one
// instruction rather than asking the thread library through the interpreter.
inline std::uintptr_t calling_thread() noexcept {
#if (defined(__x86_64__) || defined(__aarch64__)) && \
    (defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 11))
    return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
    return PyThread_get_thread_ident();
#endif
}

enum class Taken { yes, refused, busy };

// One attempt, inside the object's section. Sets the re-entry RuntimeError
// when refused.
inline Taken try_take(BorrowState& state, Use use, std::uintptr_t thread) noexcept {
    if (state.count == 0) {
        state.count = use == Use::shared ? 1 : -1;
        state.holder = thread;
        return Taken::yes;
    }
    if (state.holder != thread) return Taken::busy;
    if (use == Use::exclusive) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return Taken::refused;
    }
    if (state.count == -1) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return Taken::refused;
    }
    ++state.count;
    return Taken::yes;
}

// Waits, without the interpreter lock, until another thread's calls have
// given the graph back, then takes it. False with an error set when the call
// is refused or a signal handler raised while it waited.
bool take_after_waiting(PyObject* owner, BorrowState& state, Use use,
                        std::uintptr_t thread) noexcept;

// Wakes the calls waiting for the graph; called inside its section.
void wake_waiters(BorrowState& state) noexcept;
}  // namespace detail

// Takes the object for the length of one call and gives it back on every
// path. Re-entrant calls on the same object (from Python code that argument
// conversion runs) meet the borrow and fail instead of seeing a half-changed
// store; calls from other threads wait until it is given back.
class BorrowGuard {
public:
    BorrowGuard(PyObject* owner, BorrowState& state, Use use) noexcept : owner_(owner), use_(use) {
        if (use == Use::none) return;
        const std::uintptr_t thread = detail::calling_thread();
        detail::Taken taken;
        {
            const ObjectSection section(owner);
            taken = detail::try_take(state, use, thread);
        }
        if (taken == detail::Taken::busy && detail::take_after_waiting(owner, state, use, thread))
            taken = detail::Taken::yes;
        if (taken == detail::Taken::yes) state_ = &state;
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    ~BorrowGuard() { give_back(); }

    // False when the object could not be taken; the error is set.
    explicit operator bool() const noexcept { return state_ != nullptr; }

    // Gives the object back before the end of the call, once the store is no
    // longer used (a save that writes its text while other threads run).
    void give_back() noexcept {
        if (state_ == nullptr) return;
        {
            const ObjectSection section(owner_);
            if (use_ == Use::shared)
                --state_->count;
            else
                state_->count = 0;
            if (state_->count == 0 && state_->waiters != 0) detail::wake_waiters(*state_);
        }
        state_ = nullptr;
    }

private:
    PyObject* owner_;
    BorrowState* state_ = nullptr;
    Use use_;
};

}  // namespace cortexa::binding
