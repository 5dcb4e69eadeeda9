// The system calls of the file work, with errors as values and retries on EINTR.
#pragma once

// The system calls of the file work, each retried when a signal interrupts
// it for as long as the caller's Interruptions say so. Each returns 0 or the
// error number; kCancelled means the caller's handling asked to stop.
#include <cstddef>
#include <string_view>

#include <sys/types.h>

#include "persistence/files/interruptions.hpp"

namespace cortexa::sys {

inline constexpr int kCancelled = -1;

// Closes a file descriptor when it goes out of scope, unless closed before.
class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes now; returns 0 or the error number. A failed close may mean
    // that written data did not reach the file, so callers report it.
    int close() noexcept;

private:
    int fd_ = -1;
};

// open(2); on failure `out` stays closed and the error number is returned.
int open(const char* path, int flags, mode_t mode, Descriptor& out, Interruptions& interruptions);

// Writes all of `bytes`, continuing after partial writes.
int write_all(int fd, std::string_view bytes, Interruptions& interruptions);

// Reads up to `size` bytes; `got` is 0 at the end of the file.
int read_some(int fd, char* into, std::size_t size, std::size_t& got, Interruptions& interruptions);

// flock(2); with LOCK_NB, EWOULDBLOCK while another holds the lock.
int lock(int fd, int operation, Interruptions& interruptions);

int sync(int fd, Interruptions& interruptions);
int truncate(int fd, off_t length, Interruptions& interruptions);

// Makes sure that the first `length` bytes of a regular file have room on
// the disk before anything is overwritten: fallocate(2), or where the file
// system has no fallocate, zeros written past the current end (the part
// already in the file holds room of its own; the file then grows to `length`
// with zeros). Its first `old_size` bytes never change.
int reserve(int fd, off_t old_size, off_t length, Interruptions& interruptions);

}  // namespace cortexa::sys
