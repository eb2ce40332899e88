/*
 * Checks package entry names against what Windows can store. EntryNameFault splits a name at each
 * separator and hands every part to ComponentFault, which tests characters, the last character,
 * device stems and length in that order.
 */
#include "package/entry_name.h"

#include <string.h>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part before the extension, blanks before the dot aside, is what makes a device name.
bool IsDeviceStem(const char* stem, uint32_t length) {
    // Names separated by zero bytes; the empty name after the last one ends the loop below.
    static const char kDevices[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
    char upper[8];
    // The longest device name has seven letters, so a longer stem is never one.
    if (length >= sizeof upper) return false;
    for (uint32_t i = 0; i < length; ++i) upper[i] = stem[i] >= 'a' && stem[i] <= 'z' ? stem[i] - 'a' + 'A' : stem[i];
    upper[length] = 0;
    if (length == 4 && upper[3] >= '1' && upper[3] <= '9' &&
        (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0))
        return true;
    for (const char* device = kDevices; *device; device += strlen(device) + 1)
        if (strlen(device) == length && memcmp(device, upper, length) == 0) return true;
    return false;
}

}  // namespace

NameFault ComponentFault(const char* name, uint32_t length) {
    uint32_t stem = length;
    // `stem` becomes the position of the first dot: "nul .txt" has stem 4, the blank is then
    // trimmed to 3 and "NUL" matches.
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || memchr("<>:\"|?*\\/", c, 9)) return NameFault::Character;
        if (c == '.' && stem == length) stem = i;
    }
    if (length != 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) return NameFault::DotOrBlankAtEnd;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    if (IsDeviceStem(name, stem)) return NameFault::Device;
    return length > kLongestNameComponent ? NameFault::TooLong : NameFault::None;
}

NameFault EntryNameFault(const Str& name) {
    if (name.empty() || IsSeparator(name[0])) return NameFault::NotRelative;
    for (uint32_t start = 0, end; start < name.size(); start = end + 1) {
        // `end` stops at the next separator: for "a\b" the parts are bytes 0 to 1 and 2 to 3.
        for (end = start; end < name.size() && !IsSeparator(name[end]);) ++end;
        NameFault fault = ComponentFault(name.c_str() + start, end - start);
        if (fault != NameFault::None) return fault;
    }
    return NameFault::None;
}
