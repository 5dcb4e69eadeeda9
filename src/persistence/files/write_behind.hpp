// Handing a long write's finished steps to the disk while more is printed.
#pragma once

// Keeps a long file write flowing to the disk while more is being printed.
#include <cstddef>

#include <sys/types.h>

namespace cortexa {

// Told of every write to a file (in order, from its start), it hands each
// finished step of the file to the disk at once (sync_file_range) and waits
// for the step before it to be on the disk. So the disk writes one step
// while the next is printed, the dirty pages stay at two steps (the kernel's
// throttling of writers that dirty too much never starts), and the final
// sync has at most two steps left, instead of the printer and the disk
// taking turns. It changes no byte and no outcome: durability is still the
// final sync's, so a file system or file that takes no such hints (a pipe)
// is simply written without them.
class WriteBehind {
public:
    void wrote(int fd, std::size_t bytes) noexcept;

    // Long pieces are written a step at a time so that the disk starts on
    // the first while the rest is copied.
    static constexpr std::size_t kStep = std::size_t{32} << 20;

private:
    off_t written_ = 0;  // bytes written so far
    off_t started_ = 0;  // bytes handed to the disk
    off_t waited_ = 0;   // bytes known to be on the disk
    bool taken_ = true;  // whether the file takes the hints
};

}  // namespace cortexa
