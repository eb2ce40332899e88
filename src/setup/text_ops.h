// Small text operations that several steps of a run share.
#pragma once
#include <stdint.h>

#include "setup/str.h"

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
