/*
 * Reads and writes single string values below a registry root, opening the key for just that one
 * call and closing it again; any failure gives an empty text or false.
 */
#include "integration/registry.h"

Str RegistryReadString(HKEY root, const Str& key, const char* value) {
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return Str();
    char buffer[256] = {};  // one byte more than is read, so the text always ends
    // A value needing more than 255 bytes fails the query, so it reads as empty rather than cut
    // short.
    DWORD size = 255, type = 0;
    LONG result = RegQueryValueExA(opened, value, nullptr, &type, (BYTE*)buffer, &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return Str();
    return buffer;
}

bool RegistryWriteString(HKEY root, const Str& key, const char* value, const Str& data) {
    HKEY opened;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return false;
    bool written = RegSetValueExA(opened, value, 0, REG_SZ, (const BYTE*)data.c_str(), data.size() + 1) == ERROR_SUCCESS;
    RegCloseKey(opened);
    return written;
}
