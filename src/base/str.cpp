/*
 * Str keeps its text in one heap buffer with a zero terminator after size_ bytes; an empty string
 * may own no buffer, and c_str then answers "". Copies, assignments and concatenations go through
 * Append, which grows the buffer through Reserve and ends the process when it cannot. Moves hand
 * the buffer over and leave the source empty and bufferless.
 */
#include "base/str.h"

// A null pointer makes an empty string.
Str::Str(const char* text) { Assign(text, text ? (uint32_t)strlen(text) : 0); }
Str::Str(const char* text, uint32_t length) { Assign(text, length); }
Str::Str(const Str& other) { Assign(other.data_, other.size_); }

Str::Str(Str&& other) : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

Str& Str::operator=(const Str& other) {
    if (this != &other) Assign(other.data_, other.size_);
    return *this;
}

// The old buffer is freed before the other's is taken over; the self check keeps a string from
// freeing the buffer it would keep.
Str& Str::operator=(Str&& other) {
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

Str& Str::operator=(const char* text) { return *this = Str(text); }

Str& Str::operator+=(const Str& other) { return Append(other.c_str(), other.size_); }
Str& Str::operator+=(const char* text) { return Append(text, (uint32_t)strlen(text)); }
Str& Str::operator+=(char c) { return Append(&c, 1); }

// Shrinking keeps the buffer. Growing from size 5 to 8 zeroes bytes 5 to 7 and puts the terminator
// at 8.
bool Str::Resize(uint32_t length) {
    if (length > size_ && !Reserve(length)) return false;
    if (length > size_) memset(data_ + size_, 0, length - size_);
    size_ = length;
    if (data_) data_[size_] = '\0';
    return true;
}

Str& Str::Append(const char* text, uint32_t length) {
    if (!length) return *this;
    // Growing may move the buffer that `text` points into.
    bool own = data_ && text >= data_ && text < data_ + capacity_;
    // Only the offset stays valid after the realloc in Reserve.
    uint32_t offset = own ? (uint32_t)(text - data_) : 0;
    // The first test keeps size_ + length from going past kLargest.
    if (length > kLargest - size_ || !Reserve(size_ + length)) OutOfMemory();
    memmove(data_ + size_, own ? data_ + offset : text, length);
    size_ += length;
    data_[size_] = '\0';
    return *this;
}

// A start at or past the end yields an empty string, and the length is cut to what remains:
// "abcdef".Sub(4, 9) is "ef".
Str Str::Sub(uint32_t from, uint32_t length) const {
    if (from >= size_) return Str();
    if (length > size_ - from) length = size_ - from;
    return Str(data_ + from, length);
}

uint32_t Str::Find(char c, uint32_t from) const {
    for (uint32_t i = from; i < size_; ++i)
        if (data_[i] == c) return i;
    return npos;
}

// An empty `text` is found at `from` itself, unless `from` is past the end.
uint32_t Str::Find(const char* text, uint32_t from) const {
    uint32_t n = (uint32_t)strlen(text);
    if (n > size_) return npos;
    for (uint32_t i = from; i + n <= size_; ++i)
        if (memcmp(data_ + i, text, n) == 0) return i;
    return npos;
}

uint32_t Str::FindLast(char c) const {
    for (uint32_t i = size_; i > 0; --i)
        if (data_[i - 1] == c) return i - 1;
    return npos;
}

bool Str::StartsWith(const char* text) const {
    uint32_t n = (uint32_t)strlen(text);
    return n <= size_ && memcmp(c_str(), text, n) == 0;
}

bool Str::EndsWith(const char* text) const {
    uint32_t n = (uint32_t)strlen(text);
    return n <= size_ && memcmp(c_str() + size_ - n, text, n) == 0;
}

// The terminator needs one byte more than the length, hence the strict comparison. Growth is at
// least by half: capacity 10 asked for length 10 becomes 15, asked for 20 becomes 21.
bool Str::Reserve(uint32_t length) {
    if (length < capacity_) return true;
    if (length > kLargest) return false;
    uint32_t grown = capacity_ + capacity_ / 2;
    uint32_t capacity = length + 1 > grown ? length + 1 : grown;
    char* bigger = (char*)realloc(data_, capacity);
    if (!bigger) return false;
    data_ = bigger;
    capacity_ = capacity;
    return true;
}

// Emptying first lets Append reuse the buffer. Append's own-buffer check covers a text that points
// into it.
void Str::Assign(const char* text, uint32_t length) {
    size_ = 0;
    if (data_) data_[0] = '\0';
    Append(text, length);
}

Str operator+(const Str& a, const Str& b) {
    Str joined(a);
    joined += b;
    return joined;
}
Str operator+(const Str& a, const char* b) {
    Str joined(a);
    joined += b;
    return joined;
}
Str operator+(const char* a, const Str& b) {
    Str joined(a);
    joined += b;
    return joined;
}
