// Decay's pass over the arena and the pruning after it: the rule itself is
// decay_kernel.hpp, built here once per instruction set.
#include "store/decay.hpp"

#include <memory>
#include <new>

#include "store/decay_lanes.hpp"
#include "store/memory_rules.hpp"

#if CORTEXA_DECAY_X86
#include <cpuid.h>
#endif

namespace cortexa {
namespace {

// What each instruction set's build of the kernel offers the passes below.
struct DecayFunctions {
    std::uint64_t (*decay_slots)(const EntryColumns&, std::uint32_t, float) noexcept;
    std::uint64_t (*count_slots)(const EntryColumns&, std::uint32_t, float) noexcept;
    // The pruning pass goes through the keys in id order, and their runs lie
    // all over the arena, so asking each run's states whether one faded
    // waits on memory once a key, while the marks of a million slots fit in
    // 128 KiB.
    void (*mark_faded)(const EntryColumns&, std::uint32_t, std::uint64_t*) noexcept;
};

namespace scalar_path {
using Lanes = ScalarLanes;
namespace plain = scalar_path;
#include "store/decay_kernel.hpp"
}  // namespace scalar_path

#if CORTEXA_DECAY_X86
namespace sse2_path {
using Lanes = Sse2Lanes;
namespace plain = scalar_path;
#include "store/decay_kernel.hpp"
}  // namespace sse2_path

CORTEXA_AVX2_BEGIN
namespace avx2_path {
using Lanes = Avx2Lanes;
namespace plain = scalar_path;
#include "store/decay_kernel.hpp"
}  // namespace avx2_path
CORTEXA_AVX2_END
#endif

const DecayFunctions& functions_of(DecayPath path) noexcept {
#if CORTEXA_DECAY_X86
    if (path == DecayPath::avx2) return avx2_path::kFunctions;
    if (path == DecayPath::sse2) return sse2_path::kFunctions;
#endif
    static_cast<void>(path);
    return scalar_path::kFunctions;
}

inline bool has_faded(const EntryState& state) noexcept {
    return scalar_path::faded_bits(&state) != 0;
}

// Whether any of the `count` slots from `begin` on is marked.
bool any_marked(const std::uint64_t* marks, std::uint32_t begin, std::uint32_t count) noexcept {
    std::uint32_t slot = begin;
    const std::uint32_t end = begin + count;
    while (slot < end) {
        const std::uint32_t bit = slot % 64;
        const std::uint32_t span = end - slot < 64 - bit ? end - slot : 64 - bit;
        const std::uint64_t field = span == 64 ? ~0ull : ((1ull << span) - 1) << bit;
        if ((marks[slot / 64] & field) != 0) return true;
        slot += span;
    }
    return false;
}

#if CORTEXA_DECAY_X86
// Whether the processor has AVX2 and the system saves its registers, asked
// of the processor itself: __builtin_cpu_supports answers from the
// compiler's runtime, and zig's (the wheels') answers no on every processor.
bool avx2_usable() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((c & kOsxsave) == 0 || (c & kAvx) == 0) return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned kSseAndAvxState = 0x6;
    if ((xcr0 & kSseAndAvxState) != kSseAndAvxState) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    constexpr unsigned kAvx2 = 1u << 5;
    return (b & kAvx2) != 0;
}
#endif

}  // namespace

bool decay_path_supported(DecayPath path) noexcept {
    switch (path) {
        case DecayPath::scalar: return true;
#if CORTEXA_DECAY_X86
        case DecayPath::sse2: return true;
        case DecayPath::avx2: return avx2_usable();
#endif
        default: return false;
    }
}

DecayPath widest_decay_path() noexcept {
#if CORTEXA_DECAY_X86
    static const DecayPath widest =
        decay_path_supported(DecayPath::avx2) ? DecayPath::avx2 : DecayPath::sse2;
    return widest;
#else
    return DecayPath::scalar;
#endif
}

std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate, DecayPath path) noexcept {
    return functions_of(path).count_slots(adj.columns(), adj.slot_extent(), decay_rate);
}

std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate) noexcept {
    return count_faded(adj, decay_rate, widest_decay_path());
}

std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate, DecayPath path) noexcept {
    // One pass over every slot of the arena, in memory order: entries are
    // independent, and slots that hold none are marked as landmarks.
    const EntryColumns& columns = adj.columns();
    const DecayFunctions& functions = functions_of(path);
    const std::uint64_t faded = functions.decay_slots(columns, adj.slot_extent(), decay_rate);
    if (faded == 0 && adj.empty_key_count() == 0) return 0;

    // Then, in the order of the keys, the faded entries go (the last entry
    // of a run moves into each gap, which is looked at again), and with them
    // every key left without entries. Marks, one bit a slot, say which runs
    // hold a faded entry; without room for them every run is looked at.
    const std::uint32_t extent = adj.slot_extent();
    const std::unique_ptr<std::uint64_t[]> marks(
        faded == 0 ? nullptr : new (std::nothrow) std::uint64_t[(extent + 63) / 64]);
    if (marks) functions.mark_faded(columns, extent, marks.get());
    std::uint64_t left = faded;
    std::uint64_t removed = 0;
    adj.for_each_run([&](NameId id, std::uint32_t begin, std::uint32_t size) {
        if (left == 0 && adj.empty_key_count() == 0) return;
        // Removals move entries only within their own run, so the marks of
        // the runs still to come hold.
        if (size != 0 && marks && !any_marked(marks.get(), begin, size)) return;
        for (std::uint32_t position = 0; position < size && left != 0;) {
            if (!has_faded(columns.state[begin + position])) {
                ++position;
                continue;
            }
            adj.remove_entry(id, position);  // never moves the run
            ++removed;
            --left;
            --size;
        }
        if (size == 0) adj.remove_key(id);
    });
    adj.compact_after_removals();
    return removed;
}

std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate) noexcept {
    return decay_and_prune(adj, decay_rate, widest_decay_path());
}

}  // namespace cortexa
