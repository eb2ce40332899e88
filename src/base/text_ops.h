// Small text and path operations that several steps of a run share.
#pragma once
#include <stdint.h>

#include "base/str.h"
#include "base/vec.h"

// Every occurrence of `from`, letter case as written, replaced by `to`.
Str ReplaceAll(const Str& text, const char* from, const Str& to);
// The `index`-th (from 1) field of `text` separated by `separator`; "" past the last one.
Str FieldOf(const Str& text, char separator, uint32_t index);
uint32_t CountOf(const Str& text, char c);
// Without blanks at both ends.
Str TrimBlanks(const Str& text);
// The text up to its first `c`, all of it when there is none.
Str UpTo(const Str& text, char c);
// A path up to and including its last backslash or slash; empty when it has none.
Str FolderPartOf(const Str& path);
// The text after the last backslash or slash of a path.
Str FileNameOf(const Str& path);
// The extension of the file name of a path, without its dot; "" when the name has none.
Str ExtensionOf(const Str& path);

// The setup's upper case: a to z and the bytes 224 to 255 lowered by 32, nothing else.
Str UpperCaseAnsi(const Str& text);
// Equal after UpperCaseAnsi.
bool EqualsIgnoringCase(const Str& a, const char* b);
// Whether `text` ends with `tail`, compared after UpperCaseAnsi.
bool EndsWithIgnoringCase(const Str& text, const char* tail);
// Whether `text` starts with `head`, compared after UpperCaseAnsi.
bool StartsWithIgnoringCase(const Str& text, const char* head);
// Whether `list` holds `entry`, exactly.
bool IsListed(const Vec<Str>& list, const Str& entry);
