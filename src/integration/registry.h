// Single string values of the registry, as the install steps read and write them.
#pragma once
#include <windows.h>

#include "setup/str.h"

// The value read whole into 255 bytes; "" when the key or value is missing or longer than 254 characters.
Str RegistryReadString(HKEY root, const Str& key, const char* value);
// Creates or opens the key, writes one REG_SZ value with its terminator, closes the key again.
bool RegistryWriteString(HKEY root, const Str& key, const char* value, const Str& data);
