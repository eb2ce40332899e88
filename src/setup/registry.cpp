#include "setup/registry.h"

Str RegistryReadString(HKEY root, const Str& key, const char* value, DWORD capacity) {
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return Str();
    // One byte more than the registry may fill, so the text ends with a zero even when the value
    // was stored without one.
    Str text;
    text.Resize(capacity);
    DWORD size = capacity;
    LONG result = RegQueryValueExA(opened, value, nullptr, nullptr, (BYTE*)text.data(), &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS) return Str();
    text.TrimAtZero();
    // A value without a terminating zero that fills the whole buffer is one character too long.
    return text.size() < capacity ? text : Str();
}

bool RegistryWriteString(HKEY root, const Str& key, const char* value, const Str& data) {
    HKEY opened;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return false;
    bool written = RegSetValueExA(opened, value, 0, REG_SZ, (const BYTE*)data.c_str(), data.size() + 1) == ERROR_SUCCESS;
    RegCloseKey(opened);
    return written;
}
