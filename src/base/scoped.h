// Owners of Win32 handles: each releases its handle when it goes out of scope. Header-only and
// free of the C++ runtime, so that the setup program can use them everywhere.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>

// A kernel handle (file, process, mutex, token, snapshot); INVALID_HANDLE_VALUE counts as none.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) {
        if (this != &other) Reset(other.Release());
        return *this;
    }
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

// The owner of a handle that one function releases; a null handle is none.
template <typename Handle, void (*Free)(Handle)>
class Scoped {
public:
    explicit Scoped(Handle handle = nullptr) : handle_(handle) {}
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    ~Scoped() { Reset(); }
    Handle get() const { return handle_; }
    // For the functions that hand a new handle back through a pointer; the old one must be none.
    Handle* out() { return &handle_; }
    void Reset(Handle handle = nullptr) {
        if (handle_) Free(handle_);
        handle_ = handle;
    }
    // Hands the handle over to a new owner.
    Handle Release() {
        Handle handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    Handle handle_;
};

inline void CloseKey(HKEY key) { RegCloseKey(key); }
inline void DeleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
template <typename Object>
inline void DeleteGdi(Object object) { DeleteGdiObject(object); }
inline void FreeLoadedLibrary(HMODULE library) { FreeLibrary(library); }
inline void CloseService(SC_HANDLE service) { CloseServiceHandle(service); }
inline void FreeItemList(LPITEMIDLIST items) { CoTaskMemFree(items); }
inline void FreeString(BSTR text) { SysFreeString(text); }
inline void ReleaseScreenDC(HDC screen) { ReleaseDC(nullptr, screen); }
inline void DeleteMemoryDC(HDC memory) { DeleteDC(memory); }
inline void CloseFind(HANDLE search) { FindClose(search); }

// An open registry key.
typedef Scoped<HKEY, CloseKey> ScopedKey;
// A GDI object: font, brush, bitmap, pen.
template <typename Object>
using ScopedGdi = Scoped<Object, DeleteGdi<Object>>;
typedef ScopedGdi<HFONT> ScopedFont;
typedef ScopedGdi<HBRUSH> ScopedBrush;
typedef ScopedGdi<HBITMAP> ScopedBitmap;
typedef Scoped<HMODULE, FreeLoadedLibrary> ScopedLibrary;
typedef Scoped<SC_HANDLE, CloseService> ScopedService;
// A shell item list, as the shell's folder functions hand it out.
typedef Scoped<LPITEMIDLIST, FreeItemList> ScopedItemList;
typedef Scoped<BSTR, FreeString> ScopedBstr;
// The screen's device context, from GetDC(nullptr).
typedef Scoped<HDC, ReleaseScreenDC> ScopedScreenDC;
// A memory device context, from CreateCompatibleDC.
typedef Scoped<HDC, DeleteMemoryDC> ScopedMemoryDC;
// A search of FindFirstFileA.
typedef Scoped<HANDLE, CloseFind> ScopedFind;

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
