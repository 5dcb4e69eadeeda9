// Watching mapped ranges, and the signal handler that keeps a cut-short load alive.
#include "persistence/files/lost_pages.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace cortexa {
namespace {

// One per load that maps a file at the same time; a load that finds none
// free reads its file instead of mapping it.
constexpr std::size_t kSlots = 64;

enum SlotState : int { kFree, kClaimed, kWatched };

// Read by the signal handler, so every field is a lock-free atomic.
struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> lost{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::array<Slot, kSlots> slots;

// Installing and putting back the handler, counted by the ranges watched.
std::mutex installation;
std::size_t watchers = 0;
std::uintptr_t page_mask = 0;  // set before the first install; sysconf is not for handlers
struct sigaction previous {};  // written under `installation`, before the handler can run

// Gives a SIGBUS that is not about a watched range to the handler that was
// there before, as if this one had not been installed.
void hand_on(int signal, siginfo_t* info, void* context) noexcept {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    const bool from_fault = info != nullptr && info->si_code > 0;
    if (previous.sa_handler == SIG_IGN && !from_fault) return;
    // The default action ends the process: a fault does so again when the
    // instruction is retried on return (an ignored fault too, as without this
    // handler), a signal from another process is raised again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (!from_fault) ::raise(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Slot& slot : slots) {
            if (slot.state.load(std::memory_order_acquire) != kWatched) continue;
            const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
            const std::uintptr_t end = slot.end.load(std::memory_order_relaxed);
            if (address < begin || address >= end) continue;
            // The file is shorter than the mapping now: every page from the
            // faulting one on is replaced, so the reader meets zeros there.
            const std::uintptr_t page = address & page_mask;
            void* const zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros == MAP_FAILED) break;
            slot.lost.store(true, std::memory_order_relaxed);
            errno = saved_errno;
            return;
        }
    }
    hand_on(signal, info, context);
    errno = saved_errno;
}

bool install() noexcept {
    std::lock_guard lock(installation);
    if (watchers == 0) {
        page_mask = ~(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1);
        struct sigaction ours {};
        ours.sa_sigaction = on_bus_error;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (::sigemptyset(&ours.sa_mask) != 0) return false;
        struct sigaction before {};
        if (::sigaction(SIGBUS, nullptr, &before) != 0) return false;
        previous = before;
        if (::sigaction(SIGBUS, &ours, nullptr) != 0) return false;
    }
    ++watchers;
    return true;
}

void uninstall() noexcept {
    std::lock_guard lock(installation);
    if (--watchers != 0) return;
    // Put back only what this module replaced: a handler installed since
    // then stays.
    struct sigaction now {};
    if (::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
        now.sa_sigaction == on_bus_error)
        ::sigaction(SIGBUS, &previous, nullptr);
}

}  // namespace

LostPageGuard::~LostPageGuard() { release(); }

bool LostPageGuard::watch(void* begin, std::size_t size) noexcept {
    release();
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire))
            continue;
        if (!install()) {
            slots[i].state.store(kFree, std::memory_order_release);
            return false;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(begin);
        slots[i].begin.store(start, std::memory_order_relaxed);
        slots[i].end.store(start + size, std::memory_order_relaxed);
        slots[i].lost.store(false, std::memory_order_relaxed);
        slots[i].state.store(kWatched, std::memory_order_release);
        slot_ = static_cast<int>(i);
        return true;
    }
    return false;
}

void LostPageGuard::release() noexcept {
    if (slot_ < 0) return;
    slots[static_cast<std::size_t>(slot_)].state.store(kFree, std::memory_order_release);
    slot_ = -1;
    uninstall();
}

bool LostPageGuard::lost() const noexcept {
    return slot_ >= 0 &&
           slots[static_cast<std::size_t>(slot_)].lost.load(std::memory_order_relaxed);
}

}  // namespace cortexa
