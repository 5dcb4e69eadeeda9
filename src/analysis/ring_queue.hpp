// A first-in first-out queue on a ring buffer for the breadth-first walks.
#pragma once

#include <cstddef>
#include <vector>

namespace cortexa {

// A first-in first-out queue in one power-of-two ring buffer that doubles
// when full: memory follows the largest number of waiting items, not the
// number ever queued, and a push or pop is an index mask.
template <class T>
class RingQueue {
public:
    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }

    // Empties the queue and keeps its buffer.
    void clear() noexcept { head_ = size_ = 0; }

    // The item `ahead` places behind the front; `ahead` must be below size().
    const T& peek(std::size_t ahead) const noexcept {
        return slots_[(head_ + ahead) & (slots_.size() - 1)];
    }

    void push(const T& item) {
        if (size_ == slots_.size()) grow();
        slots_[(head_ + size_) & (slots_.size() - 1)] = item;
        ++size_;
    }

    // The front item, removed; the queue must not be empty.
    T pop() noexcept {
        const T item = slots_[head_];
        head_ = (head_ + 1) & (slots_.size() - 1);
        --size_;
        return item;
    }

private:
    void grow() {
        std::vector<T> larger(slots_.empty() ? 64 : slots_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i)
            larger[i] = slots_[(head_ + i) & (slots_.size() - 1)];
        slots_.swap(larger);
        head_ = 0;
    }

    std::vector<T> slots_;  // size 0 or a power of two
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace cortexa
