// Str: the single-byte string of the setup program.
// Header-only on purpose: the setup program links no library part of the C++ runtime.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Owns a heap buffer of capacity_ bytes that holds size_ bytes and a zero after them once anything
// is allocated. An empty Str may hold no buffer at all, and c_str then returns a literal empty
// text.
class Str {
public:
    static const uint32_t npos = 0xFFFFFFFFu;

    Str() {}
    Str(const char* text) { Assign(text, text ? (uint32_t)strlen(text) : 0); }
    Str(const char* text, uint32_t length) { Assign(text, length); }
    Str(const Str& other) { Assign(other.data_, other.size_); }
    // Takes over the other's buffer instead of copying it. The other is left with no buffer and
    // size 0, which c_str, Append and the destructor all accept.
    Str(Str&& other) : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    ~Str() { free(data_); }

    Str& operator=(const Str& other) {
        if (this != &other) Assign(other.data_, other.size_);
        return *this;
    }
    Str& operator=(Str&& other) {
        if (this != &other) {
            free(data_);
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    Str& operator=(const char* text) { return *this = Str(text); }

    const char* c_str() const { return data_ ? data_ : ""; }
    char* data() { return data_; }
    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](uint32_t i) const { return data_[i]; }
    char& operator[](uint32_t i) { return data_[i]; }
    char back() const { return size_ ? data_[size_ - 1] : '\0'; }

    void clear() { Resize(0); }
    // New bytes are zero; the text stays zero-terminated.
    bool Resize(uint32_t length) {
        // If the buffer cannot grow, nothing changes and the result is false. Growing from 3 to 6
        // zero-fills bytes 3 to 5 before the terminator is written.
        if (!Reserve(length)) return false;
        if (length > size_) memset(data_ + size_, 0, length - size_);
        size_ = length;
        if (data_) data_[size_] = '\0';
        return true;
    }
    // Cuts the text at its first zero byte (after a system call filled the buffer).
    void TrimAtZero() { Resize((uint32_t)strlen(c_str())); }

    Str& Append(const char* text, uint32_t length) {
        // Nothing is appended when length is 0 or the buffer cannot grow, so a failed allocation
        // leaves the text as it was without any signal.
        if (length && Reserve(size_ + length)) {
            memmove(data_ + size_, text, length);
            size_ += length;
            data_[size_] = '\0';
        }
        return *this;
    }
    Str& operator+=(const Str& other) { return Append(other.c_str(), other.size_); }
    Str& operator+=(const char* text) { return Append(text, (uint32_t)strlen(text)); }
    Str& operator+=(char c) { return Append(&c, 1); }

    // A start at or past the end gives an empty text, and a length that is too long is clipped:
    // "abcde".Sub(3) gives "de", and Sub(9) gives "".
    Str Sub(uint32_t from, uint32_t length = npos) const {
        if (from >= size_) return Str();
        if (length > size_ - from) length = size_ - from;
        return Str(data_ + from, length);
    }
    uint32_t Find(char c, uint32_t from = 0) const {
        for (uint32_t i = from; i < size_; ++i)
            if (data_[i] == c) return i;
        return npos;
    }
    uint32_t Find(const char* text, uint32_t from = 0) const {
        uint32_t n = (uint32_t)strlen(text);
        if (n > size_) return npos;
        for (uint32_t i = from; i + n <= size_; ++i)
            if (memcmp(data_ + i, text, n) == 0) return i;
        return npos;
    }
    uint32_t FindLast(char c) const {
        for (uint32_t i = size_; i > 0; --i)
            if (data_[i - 1] == c) return i - 1;
        return npos;
    }
    bool StartsWith(const char* text) const {
        uint32_t n = (uint32_t)strlen(text);
        return n <= size_ && memcmp(data_, text, n) == 0;
    }
    bool EndsWith(char c) const { return size_ && data_[size_ - 1] == c; }

    // Sizes are compared first and then memcmp runs over them, so zero bytes inside the text
    // count. The char* overload below uses strcmp and stops at the first zero.
    bool operator==(const Str& other) const {
        return size_ == other.size_ && memcmp(c_str(), other.c_str(), size_) == 0;
    }
    bool operator==(const char* text) const { return strcmp(c_str(), text) == 0; }
    bool operator!=(const Str& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    // Keeps the capacity above the length so the terminator fits. Growth is at least half the
    // current capacity: capacity 10 asked for 10 becomes 15, and an empty buffer asked for 3 gets
    // 4.
    bool Reserve(uint32_t length) {
        if (length < capacity_) return true;
        uint32_t grown = capacity_ + capacity_ / 2;
        uint32_t capacity = length + 1 > grown ? length + 1 : grown;
        char* bigger = (char*)realloc(data_, capacity);
        if (!bigger) return false;
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }
    // Reuses the existing buffer: the size drops to zero and Append copies the text in, allocating
    // only when the text needs more room.
    void Assign(const char* text, uint32_t length) {
        size_ = 0;
        if (data_) data_[0] = '\0';
        Append(text, length);
    }

    char* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

inline Str operator+(const Str& a, const Str& b) {
    Str joined(a);
    joined += b;
    return joined;
}
inline Str operator+(const Str& a, const char* b) {
    Str joined(a);
    joined += b;
    return joined;
}
inline Str operator+(const char* a, const Str& b) {
    Str joined(a);
    joined += b;
    return joined;
}
