// Str: the single-byte string of the setup program; a class of its own because the setup program
// links no library part of the C++ runtime. Its longer members live in str.cpp, once for the program.
// A string that cannot grow ends the process through OutOfMemory: a path cut short would be worse
// than no run at all. Only Resize, which callers size from outside data, reports failure instead.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

class Str {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    Str() {}
    Str(const char* text);
    Str(const char* text, uint32_t length);
    Str(const Str& other);
    Str(Str&& other);
    ~Str() { free(data_); }

    Str& operator=(const Str& other);
    Str& operator=(Str&& other);
    Str& operator=(const char* text);

    const char* c_str() const { return data_ ? data_ : ""; }
    char* data() { return data_; }
    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](uint32_t i) const { return data_[i]; }
    char& operator[](uint32_t i) { return data_[i]; }
    char back() const { return size_ ? data_[size_ - 1] : '\0'; }

    void clear() { Resize(0); }
    // New bytes are zero; the text stays zero-terminated. False, with the text unchanged, when the
    // memory cannot be had.
    bool Resize(uint32_t length);
    // Cuts the text at its first zero byte (after a system call filled the buffer).
    void TrimAtZero() { Resize((uint32_t)strlen(c_str())); }

    // `text` may point into this string itself.
    Str& Append(const char* text, uint32_t length);
    Str& operator+=(const Str& other);
    Str& operator+=(const char* text);
    Str& operator+=(char c);

    Str Sub(uint32_t from, uint32_t length = npos) const;
    uint32_t Find(char c, uint32_t from = 0) const;
    uint32_t Find(const char* text, uint32_t from = 0) const;
    uint32_t FindLast(char c) const;
    bool StartsWith(const char* text) const;
    bool EndsWith(char c) const { return size_ && data_[size_ - 1] == c; }
    bool EndsWith(const char* text) const;

    bool operator==(const Str& other) const {
        return size_ == other.size_ && memcmp(c_str(), other.c_str(), size_) == 0;
    }
    bool operator==(const char* text) const { return strlen(text) == size_ && memcmp(c_str(), text, size_) == 0; }
    bool operator!=(const Str& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    // The longest text: sizes stay signed 32-bit values with room for the terminator.
    static constexpr uint32_t kLargest = 0x7FFFFFFEu;

    bool Reserve(uint32_t length);
    void Assign(const char* text, uint32_t length);

    char* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

// Ends the process: the Windows programs with their exit code for it, the host tools with a message.
[[noreturn]] void OutOfMemory();

Str operator+(const Str& a, const Str& b);
Str operator+(const Str& a, const char* b);
Str operator+(const char* a, const Str& b);
