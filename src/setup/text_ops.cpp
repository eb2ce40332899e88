/*
 * Cuts and searches Str texts byte by byte: it splits fields at a separator, replaces a fixed
 * pattern, trims blanks and splits paths at the last backslash or slash, with the last two sharing
 * one scan for where the file name starts.
 */
#include "setup/text_ops.h"

#include <string.h>

Str ReplaceAll(const Str& text, const char* from, const Str& to) {
    Str result;
    uint32_t length = (uint32_t)strlen(from), at = 0;
    // The scan goes on after each match, so matches never overlap: "a$Tb$T" with "$T" replaced by
    // "x" gives "axbx". An empty `from` returns the text unchanged.
    for (uint32_t found; length && (found = text.Find(from, at)) != Str::npos; at = found + length)
        result += text.Sub(at, found - at) + to;
    return result + text.Sub(at);
}

Str FieldOf(const Str& text, char separator, uint32_t index) {
    uint32_t start = 0;
    // Index 0 acts like 1. For "6|2|K" with index 3, the loop skips two bars, starts at 4 and
    // gives "K". A missing bar before the wanted field gives "".
    for (uint32_t field = 1; field < index; ++field) {
        uint32_t next = text.Find(separator, start);
        if (next == Str::npos) return Str();
        start = next + 1;
    }
    uint32_t end = text.Find(separator, start);
    return text.Sub(start, end == Str::npos ? Str::npos : end - start);
}

uint32_t CountOf(const Str& text, char c) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < text.size(); ++i) count += text[i] == c;
    return count;
}

Str TrimBlanks(const Str& text) {
    uint32_t start = 0, end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    return text.Sub(start, end - start);
}

Str UpTo(const Str& text, char c) { return FieldOf(text, c, 1); }

namespace {

uint32_t FileNameStart(const Str& path) {
    uint32_t start = path.size();
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
    return start;
}

}  // namespace

Str FolderPartOf(const Str& path) { return path.Sub(0, FileNameStart(path)); }

Str FileNameOf(const Str& path) { return path.Sub(FileNameStart(path)); }
