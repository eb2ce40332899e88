// Single string values of the registry, as the install steps read and write them.
#pragma once
#include <windows.h>

#include "base/str.h"

// A text value read into `capacity` bytes, its terminating zero included; "" when the key or the
// value is missing or does not fit. A null `value` reads the key's default value.
Str RegistryReadString(HKEY root, const Str& key, const char* value, DWORD capacity = 255);
// Where file types and associations go: HKEY_CLASSES_ROOT for every user of the machine, the user's
// own Software\Classes for the user alone.
struct ClassesKey {
    HKEY root;
    const char* prefix;  // in front of a key's name below `root`
};
inline ClassesKey ClassesFor(bool perUser) {
    return perUser ? ClassesKey{HKEY_CURRENT_USER, "Software\\Classes\\"} : ClassesKey{HKEY_CLASSES_ROOT, ""};
}

// The root of a product's uninstall entry: the machine's, or the user's for the user alone.
inline HKEY UninstallRoot(bool perUser) { return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Creates or opens the key, writes one REG_SZ value with its terminator, closes the key again.
// An empty or null `value` writes the key's default value.
bool RegistryWriteString(HKEY root, const Str& key, const char* value, const Str& data);
// The same for a REG_DWORD value.
bool RegistryWriteNumber(HKEY root, const Str& key, const char* value, DWORD number);
