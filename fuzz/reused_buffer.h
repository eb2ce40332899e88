// A heap block that a fuzz target keeps from input to input instead of allocating one of each
// input's size: only the first `size` bytes taken are open, and the address sanitizer reports any
// access past them (or before the block) as it would for a block of exactly that size.
#pragma once
#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <stdlib.h>

class ReusedBuffer {
public:
    explicit ReusedBuffer(size_t largest) : bytes_((uint8_t*)malloc(largest ? largest : 1)), largest_(largest) {
        if (!bytes_) abort();
        open_ = largest_;
    }
    ReusedBuffer(const ReusedBuffer&) = delete;
    ReusedBuffer& operator=(const ReusedBuffer&) = delete;

    // `size` bytes, at most the largest; only the bytes between the last size and this one change
    // state, so that a take costs little whatever the sizes.
    uint8_t* Take(size_t size) {
        if (size > largest_) abort();
        if (size > open_)
            ASAN_UNPOISON_MEMORY_REGION(bytes_ + open_, size - open_);
        else
            ASAN_POISON_MEMORY_REGION(bytes_ + size, open_ - size);
        open_ = size;
        return bytes_;
    }

private:
    uint8_t* bytes_;
    size_t largest_;
    size_t open_;
};
