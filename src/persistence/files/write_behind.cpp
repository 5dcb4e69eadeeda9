// The write-behind of saves: each finished step synced at once, the one before awaited.
#include "persistence/files/write_behind.hpp"

#include <fcntl.h>

namespace cortexa {

void WriteBehind::wrote(int fd, std::size_t bytes) noexcept {
    written_ += static_cast<off_t>(bytes);
    if (!taken_ || written_ - started_ < static_cast<off_t>(kStep)) return;
    // Any failure (a pipe, a file system without the call, an interrupted
    // wait) only ends the hints: the final sync writes and reports.
    taken_ = ::sync_file_range(fd, started_, written_ - started_, SYNC_FILE_RANGE_WRITE) == 0 &&
             (waited_ == started_ ||
              ::sync_file_range(fd, waited_, started_ - waited_,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                    SYNC_FILE_RANGE_WAIT_AFTER) == 0);
    waited_ = started_;
    started_ = written_;
}

}  // namespace cortexa
