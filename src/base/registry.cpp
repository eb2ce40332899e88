#include "base/registry.h"

#include "base/journal.h"
#include "base/scoped.h"

Str RegistryReadString(HKEY root, const Str& key, const char* value, DWORD capacity) {
    ScopedKey opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.out()) != ERROR_SUCCESS) return Str();
    // One byte more than the registry may fill, so the text ends with a zero even when the value
    // was stored without one.
    Str text;
    DWORD size = capacity;
    if (!text.Resize(capacity) ||
        RegQueryValueExA(opened.get(), value, nullptr, nullptr, (BYTE*)text.data(), &size) != ERROR_SUCCESS)
        return Str();
    text.TrimAtZero();
    // A value without a terminating zero that fills the whole buffer is one character too long.
    return text.size() < capacity ? text : Str();
}

namespace {

bool WriteValue(HKEY root, const Str& key, const char* value, DWORD type, const void* bytes, DWORD size) {
    ScopedKey opened;
    if (JournalNoteValue(root, key, value) && !InjectedFault(FaultKind::Registry) &&
        RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        opened.out(), nullptr) == ERROR_SUCCESS &&
        RegSetValueExA(opened.get(), value, 0, type, (const BYTE*)bytes, size) == ERROR_SUCCESS)
        return true;
    JournalStepFailed(key + "\\" + (value ? value : ""));
    return false;
}

}  // namespace

bool RegistryWriteString(HKEY root, const Str& key, const char* value, const Str& data) {
    return WriteValue(root, key, value, REG_SZ, data.c_str(), data.size() + 1);
}

bool RegistryWriteNumber(HKEY root, const Str& key, const char* value, DWORD number) {
    return WriteValue(root, key, value, REG_DWORD, &number, sizeof number);
}
