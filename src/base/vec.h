// Vec: a growable array of the setup program, header-only like Str.
#pragma once
#include <new>
#include <stdint.h>
#include <stdlib.h>

// Of the `capacity_` slots in `items_`, only the first `size_` hold constructed items. Copying is
// deleted, so each block has one owner.
template <typename T>
class Vec {
public:
    Vec() {}
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    // The moved-from Vec keeps no block and no items, so its destructor frees nothing twice.
    Vec(Vec&& other) : items_(other.items_), size_(other.size_), capacity_(other.capacity_) {
        other.items_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    Vec& operator=(Vec&& other) {
        // Without this check a self-move would destroy and free the very items it takes.
        if (this != &other) {
            clear();
            free(items_);
            items_ = other.items_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.items_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    ~Vec() {
        clear();
        free(items_);
    }

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // There is no bounds check, so `i` must be below size(); back() likewise needs at least one
    // item.
    T& operator[](uint32_t i) { return items_[i]; }
    const T& operator[](uint32_t i) const { return items_[i]; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    T& back() { return items_[size_ - 1]; }

    // Returns false, leaving the list as it was, when memory runs out.
    bool Push(T&& item) {
        if (size_ == capacity_ && !Grow()) return false;
        // Placement new is needed because malloc'd slots hold no objects yet.
        new (items_ + size_) T(static_cast<T&&>(item));
        ++size_;
        return true;
    }
    bool Push(const T& item) {
        // Copying first keeps `item` sound even when it refers to an element of this Vec, which
        // Grow would move and destroy before the new slot is filled.
        T copy(item);
        return Push(static_cast<T&&>(copy));
    }
    void clear() {
        for (uint32_t i = 0; i < size_; ++i) items_[i].~T();
        size_ = 0;
    }

private:
    // Moves the items one by one so that types owning memory stay sound.
    bool Grow() {
        // Growth runs 0 → 8 → 16 → 32.
        uint32_t capacity = capacity_ ? capacity_ * 2 : 8;
        // Both the wrap of the doubling and a block over 0x7FFFFFFF bytes are refused. For
        // example, with a 16-byte T, 2^27 slots would need 2^31 bytes and fail.
        if (capacity < capacity_ || (uint64_t)capacity * sizeof(T) > 0x7FFFFFFFu) return false;
        T* bigger = (T*)malloc((size_t)capacity * sizeof(T));
        if (!bigger) return false;
        for (uint32_t i = 0; i < size_; ++i) {
            new (bigger + i) T(static_cast<T&&>(items_[i]));
            items_[i].~T();
        }
        free(items_);
        items_ = bigger;
        capacity_ = capacity;
        return true;
    }

    T* items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};
