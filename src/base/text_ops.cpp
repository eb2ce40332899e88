/*
 * Free functions that read strings and return new ones, built on Str's Find and Sub. The path
 * functions split a path at its last backslash or slash. The case-insensitive comparisons pass
 * every byte through UpperAnsi before comparing.
 */
#include "base/text_ops.h"

#include <string.h>

// Matches are searched for in the source only, so inserted text is never matched again. An empty
// `from` returns the text unchanged.
Str ReplaceAll(const Str& text, const char* from, const Str& to) {
    Str result;
    uint32_t length = (uint32_t)strlen(from), at = 0;
    for (uint32_t found; length && (found = text.Find(from, at)) != Str::npos; at = found + length)
        result += text.Sub(at, found - at) + to;
    return result + text.Sub(at);
}

Str FieldOf(const Str& text, char separator, uint32_t index) {
    uint32_t start = 0;
    // Each pass skips one separator, so indexes 0 and 1 both give the first field. In "a;b;c",
    // index 2 gives "b", and index 4 runs out of separators and gives "".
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

// Only spaces are removed; tabs stay.
Str TrimBlanks(const Str& text) {
    uint32_t start = 0, end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    return text.Sub(start, end - start);
}

Str UpTo(const Str& text, char c) { return FieldOf(text, c, 1); }

namespace {

// The index after the last separator, 0 when there is none. "C:\a\b.txt" gives 5, which splits it
// into "C:\a\" and "b.txt".
uint32_t FileNameStart(const Str& path) {
    uint32_t start = path.size();
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
    return start;
}

}  // namespace

Str FolderPartOf(const Str& path) { return path.Sub(0, FileNameStart(path)); }

Str FileNameOf(const Str& path) { return path.Sub(FileNameStart(path)); }

Str ExtensionOf(const Str& path) {
    Str name = FileNameOf(path);
    // The dot is looked for in the file name only, so a dot in a folder name gives no extension.
    uint32_t dot = name.FindLast('.');
    return dot == Str::npos ? Str() : name.Sub(dot + 1);
}

namespace {

char UpperAnsi(char c) {
    // Reading the char as unsigned lets bytes from 128 up reach the 224 test.
    uint8_t byte = (uint8_t)c;
    return (byte >= 'a' && byte <= 'z') || byte >= 224 ? (char)(byte - 32) : c;
}

bool SameIgnoringCase(const char* a, const char* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (UpperAnsi(a[i]) != UpperAnsi(b[i])) return false;
    return true;
}

}  // namespace

Str UpperCaseAnsi(const Str& text) {
    Str upper(text);
    for (uint32_t i = 0; i < upper.size(); ++i) upper[i] = UpperAnsi(upper[i]);
    return upper;
}

bool EqualsIgnoringCase(const Str& a, const char* b) {
    uint32_t length = (uint32_t)strlen(b);
    // Comparing the sizes first keeps SameIgnoringCase within both texts.
    return a.size() == length && SameIgnoringCase(a.c_str(), b, length);
}

bool StartsWithIgnoringCase(const Str& text, const char* head) {
    uint32_t length = (uint32_t)strlen(head);
    return length <= text.size() && SameIgnoringCase(text.c_str(), head, length);
}

bool IsListed(const Vec<Str>& list, const Str& entry) {
    for (const Str& listed : list)
        if (listed == entry) return true;
    return false;
}

bool EndsWithIgnoringCase(const Str& text, const char* tail) {
    uint32_t length = (uint32_t)strlen(tail);
    return length <= text.size() && SameIgnoringCase(text.c_str() + text.size() - length, tail, length);
}
