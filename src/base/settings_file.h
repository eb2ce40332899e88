// SettingsFile: reader and writer of the settings files (setup.ini, the language files, uninstall.dat
// and the files that tasks write keys into): lines of "[group]", "; comment" and "name = value".
// One file is open at a time; it is read whole when opened and written whole, in a canonical layout,
// when it is closed after a change.
#pragma once
#include <stdint.h>

#include "base/file_system.h"
#include "base/str.h"
#include "base/vec.h"

enum SettingsNodeKind { kSettingsGroup, kSettingsComment, kSettingsKey };

// Names and values hold the bytes of the file: UTF-8 in a UTF-8 file.
struct SettingsNode {
    SettingsNodeKind kind = kSettingsKey;
    Str name;   // group or key name
    Str value;  // key value, or the text of a comment
};

struct SettingsFile {
    static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

    Str path;
    File file;
    bool isOpen = false;    // between SettingsOpen and SettingsClose, even when the file is missing
    bool existed = false;   // a missing file is created when it is closed after a change
    bool readOnly = false;  // changes are dropped at close
    bool utf8 = false;
    // Index of the current group's header node; kNoGroup selects the keys before the first header.
    uint32_t currentGroup = kNoGroup;
    bool pending = false;  // the selected group is not in the file yet
    Str pendingGroup;      // its name in the file's encoding
    bool changed = false;
    Vec<SettingsNode> nodes;

    // Out of line, like the destructor: every step holds a settings file of its own.
    SettingsFile();
    // Writes a changed file when its owner goes away, at the end of the process included.
    ~SettingsFile();
};

// Ends the use of the open file, then opens `path`; false when the file cannot be opened
// (a missing file is still remembered and is created at close when it was written to).
bool SettingsOpen(SettingsFile& settings, const Str& path);
// An empty name selects the keys before the first group header. False when the group is missing:
// reads then yield defaults and the first write appends the group.
bool SettingsGroup(SettingsFile& settings, const Str& name);
// The value without surrounding blanks and tabs; the default when the key is missing.
Str SettingsReadString(SettingsFile& settings, const Str& key, const Str& defaultValue);
// The key's value into `value`; false, and `value` unchanged, when the read would yield a default.
bool SettingsFindString(SettingsFile& settings, const Str& key, Str& value);
// Leading white space, a sign and decimal digits; a present key without digits reads as 0.
int32_t SettingsReadNumber(SettingsFile& settings, const Str& key, int32_t defaultValue);
void SettingsWriteString(SettingsFile& settings, const Str& key, const Str& value);
// The same for names and defaults written as literals, which most callers pass: the texts are
// made here once instead of at every call.
bool SettingsGroup(SettingsFile& settings, const char* name);
Str SettingsReadString(SettingsFile& settings, const char* key, const char* defaultValue);
int32_t SettingsReadNumber(SettingsFile& settings, const char* key, int32_t defaultValue);
void SettingsWriteString(SettingsFile& settings, const char* key, const Str& value);
// SettingsReadString with the default "" into `text`: the call most steps make, kept short.
void SettingsReadText(SettingsFile& settings, const char* key, Str& text);
void SettingsWriteNumber(SettingsFile& settings, const Str& key, int32_t number);
// Numbered lists: a key "Number" and the items under `prefix` followed by their position from 1
// ("Task1", "Task2", ...).
Str NumberedKey(const char* prefix, uint32_t number);
// Selects `group` and writes the list into it.
void SettingsWriteList(SettingsFile& settings, const char* group, const char* prefix, const Vec<Str>& items);
// The list of `group` as "Number" counts it, bounded by the lines of the file; an item that is
// missing reads as "". False when the group is missing or memory runs out.
bool SettingsReadList(SettingsFile& settings, const char* group, const char* prefix, Vec<Str>& items);
// A list without "Number": the items up to the first one that is missing or empty.
void SettingsReadOpenList(SettingsFile& settings, const char* group, const char* prefix, Vec<Str>& items);
// Writes the file when it was changed and releases it.
void SettingsClose(SettingsFile& settings);

// The file's bytes to nodes and encoding, and back to the canonical text written at close.
void ParseSettings(const uint8_t* bytes, uint32_t size, SettingsFile& settings);
Str SerializeSettings(const SettingsFile& settings);
