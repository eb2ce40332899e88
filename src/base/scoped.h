// Owners of Win32 handles: each releases its handle when it goes out of scope. Header-only and
// free of the C++ runtime, so that the setup program can use them everywhere.
#pragma once
#include <windows.h>

// A kernel handle (file, process, mutex, token, snapshot); INVALID_HANDLE_VALUE counts as none.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { Reset(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    HANDLE handle_;
};

// An open registry key.
class ScopedKey {
public:
    ScopedKey() {}
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    // For the functions that open or create a key.
    HKEY* out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// A GDI object: font, brush, bitmap, pen.
template <typename Object>
class ScopedGdi {
public:
    explicit ScopedGdi(Object object = nullptr) : object_(object) {}
    ScopedGdi(const ScopedGdi&) = delete;
    ScopedGdi& operator=(const ScopedGdi&) = delete;
    ~ScopedGdi() { Reset(); }
    Object get() const { return object_; }
    void Reset(Object object = nullptr) {
        if (object_) DeleteObject(object_);
        object_ = object;
    }

private:
    Object object_;
};
typedef ScopedGdi<HFONT> ScopedFont;
typedef ScopedGdi<HBRUSH> ScopedBrush;
typedef ScopedGdi<HBITMAP> ScopedBitmap;

// A COM interface pointer.
template <typename Interface>
class ScopedCom {
public:
    ScopedCom() {}
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;
    ~ScopedCom() {
        if (pointer_) pointer_->Release();
    }
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For CoCreateInstance and QueryInterface.
    void** out() { return (void**)&pointer_; }

private:
    Interface* pointer_ = nullptr;
};

// COM for the current thread, undone only when this initialisation succeeded: a thread that runs
// COM in another mode keeps it.
class ScopedComInit {
public:
    ScopedComInit() : started_(SUCCEEDED(CoInitialize(nullptr))) {}
    ScopedComInit(const ScopedComInit&) = delete;
    ScopedComInit& operator=(const ScopedComInit&) = delete;
    ~ScopedComInit() {
        if (started_) CoUninitialize();
    }

private:
    bool started_;
};
