// Small helpers around the Win32 API that several parts of the program share.
#pragma once
#include <windows.h>

// A function of a library loaded at run time, so that the program imports nothing beyond the
// core system libraries. GetProcAddress returns one generic function type; the detour through
// void(*)() tells the compiler that the real type is known here.
template <typename Function>
Function LookUpFunction(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}
