// Where calls of other threads wait for a graph to be given back.
#include "binding/borrow.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace cortexa::binding::detail {
namespace {

// One room for the waiters of every graph: waiting is rare (another thread
// must hold the graph while Python code runs in its call), so sharing it
// costs little, and the graph objects stay plain memory.
struct WaitingRoom {
    std::mutex mutex;
    std::condition_variable freed;
};

// Never destroyed: a daemon thread may still wait in it while the process
// exits.
WaitingRoom& waiting_room() {
    alignas(WaitingRoom) static unsigned char storage[sizeof(WaitingRoom)];
    static WaitingRoom* const room = new (storage) WaitingRoom;
    return *room;
}

// How long a waiter sleeps at most before it runs the signal handlers, so
// that Ctrl-C ends a wait that would otherwise never end.
constexpr std::chrono::milliseconds kSignalCheck{100};

}  // namespace

bool take_after_waiting(PyObject* owner, BorrowState& state, Use use,
                        std::uintptr_t thread) noexcept {
    WaitingRoom& room = waiting_room();
    for (;;) {
        std::uint64_t seen;
        {
            const ObjectSection section(owner);
            switch (try_take(state, use, thread)) {
                case Taken::yes: return true;
                case Taken::refused: return false;
                case Taken::busy: break;
            }
            ++state.waiters;
            seen = state.freed;
        }
        // The holder needs the interpreter to finish its call. `freed` moves
        // under the room's mutex, so a call given back between the look above
        // and this wait is not missed.
        PyThreadState* interpreter = PyEval_SaveThread();
        {
            std::unique_lock lock(room.mutex);
            room.freed.wait_for(lock, kSignalCheck, [&] { return state.freed != seen; });
        }
        PyEval_RestoreThread(interpreter);
        {
            const ObjectSection section(owner);
            --state.waiters;
        }
        if (PyErr_CheckSignals() < 0) return false;
    }
}

void wake_waiters(BorrowState& state) noexcept {
    WaitingRoom& room = waiting_room();
    {
        const std::lock_guard lock(room.mutex);
        ++state.freed;
    }
    room.freed.notify_all();
}

}  // namespace cortexa::binding::detail
