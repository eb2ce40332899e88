// File-type associations: files with an extension open with an installed program.
#pragma once
#include <stdint.h>

#include "base/registry.h"
#include "base/str.h"

// `extension` without its dot; `description` of the file type may be empty; `iconText` is
// icon file + "," + index, or empty. The registry layout follows the running Windows version; the
// keys go below `classes`. Failed registry writes pass silently.
void AssociateExtension(const Str& extension, const Str& description, const Str& programPath, const Str& iconText,
                        ClassesKey classes);

// The same with the layout of the given Windows version code (see GetWindowsVersionCode): an
// unrecognised version (100) gets the older layout keyed by the program's file name.
void AssociateExtensionAs(int32_t versionCode, const Str& extension, const Str& description, const Str& programPath,
                          const Str& iconText, ClassesKey classes);
