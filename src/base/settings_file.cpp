#include "base/settings_file.h"

#include "base/numbers.h"

namespace {

const uint32_t kNotFound = 0xFFFFFFFFu;
// Larger files are not settings files; refusing them keeps every size within 32 bits.
const int64_t kLargestFile = 0x7FFFFFFF;
const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// Only A to Z fold: the bytes of other letters differ from code page to code page.
char FoldLetter(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

bool NamesMatch(const Str& a, const Str& b) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i)
        if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
    return true;
}

Str TrimBlanksAndTabs(const Str& text) {
    uint32_t first = 0, end = text.size();
    while (first < end && IsBlank(text[first])) ++first;
    while (end > first && IsBlank(text[end - 1])) --end;
    return text.Sub(first, end - first);
}

// Bytes 128 to 255 become the two-byte sequences of the code points with the same numbers.
Str EncodeUtf8(const Str& text) {
    Str encoded;
    for (uint32_t i = 0; i < text.size(); ++i) {
        uint8_t byte = (uint8_t)text[i];
        if (byte < 0x80) {
            encoded += (char)byte;
        } else {
            encoded += (char)(0xC0 | byte >> 6);
            encoded += (char)(0x80 | (byte & 0x3F));
        }
    }
    return encoded;
}

// Each sequence becomes the byte of its code point. Only the lead bytes C2 and C3 start a code point
// below 256; any other byte from 128 up is a larger code point or malformed, and empties the value.
Str DecodeUtf8(const Str& text) {
    Str decoded;
    for (uint32_t i = 0; i < text.size(); ++i) {
        uint8_t lead = (uint8_t)text[i];
        if (lead < 0x80) {
            decoded += (char)lead;
            continue;
        }
        bool twoByteLatin = (lead == 0xC2 || lead == 0xC3) && i + 1 < text.size() &&
                            ((uint8_t)text[i + 1] & 0xC0) == 0x80;
        if (!twoByteLatin) return Str();
        ++i;
        decoded += (char)((lead & 0x1F) << 6 | ((uint8_t)text[i] & 0x3F));
    }
    return decoded;
}

// Names and values as they are stored in this file.
Str InFileEncoding(const SettingsFile& settings, const Str& text) {
    return settings.utf8 ? EncodeUtf8(text) : text;
}

void ParseLine(const char* line, uint32_t length, Vec<SettingsNode>& nodes) {
    uint32_t at = 0;
    while (at < length && IsBlank(line[at])) ++at;
    if (at == length) return;
    SettingsNode node;
    if (line[at] == ';') {
        ++at;
        if (at < length && line[at] == ' ') ++at;
        node.kind = kSettingsComment;
        node.value = Str(line + at, length - at);
    } else if (line[at] == '[') {
        ++at;
        uint32_t end = at;
        while (end < length && line[end] != ']') ++end;
        node.kind = kSettingsGroup;
        node.name = Str(line + at, end - at);
    } else {
        uint32_t equals = at;
        while (equals < length && line[equals] != '=') ++equals;
        uint32_t nameEnd = equals;
        while (nameEnd > at && IsBlank(line[nameEnd - 1])) --nameEnd;
        node.kind = kSettingsKey;
        node.name = Str(line + at, nameEnd - at);
        if (equals < length) {
            uint32_t valueStart = equals + 1;
            while (valueStart < length && IsBlank(line[valueStart])) ++valueStart;
            node.value = Str(line + valueStart, length - valueStart);
        }
    }
    nodes.Push(static_cast<SettingsNode&&>(node));
}

struct KeySearch {
    uint32_t found;     // kNotFound when the current group has no such key
    uint32_t groupEnd;  // the next group header, or the end of the list
};

// The current group runs from the node after its header to the next header; without a current
// group, the keys before the first header are searched.
KeySearch FindKey(const SettingsFile& settings, const Str& nameInFile) {
    KeySearch search = {kNotFound, 0};
    uint32_t i = settings.currentGroup == SettingsFile::kNoGroup ? 0 : settings.currentGroup + 1;
    for (; i < settings.nodes.size() && settings.nodes[i].kind != kSettingsGroup; ++i) {
        const SettingsNode& node = settings.nodes[i];
        if (search.found == kNotFound && node.kind == kSettingsKey && NamesMatch(node.name, nameInFile))
            search.found = i;
    }
    search.groupEnd = i;
    return search;
}

// The key that a read returns, or null when the read yields its default.
const SettingsNode* ReadableKey(const SettingsFile& settings, const Str& key) {
    if (!settings.isOpen || settings.pending) return nullptr;
    // A file in the code page needs no copy of the name.
    KeySearch search = settings.utf8 ? FindKey(settings, EncodeUtf8(key)) : FindKey(settings, key);
    return search.found == kNotFound ? nullptr : &settings.nodes[search.found];
}

Str ReadableValue(const SettingsFile& settings, const SettingsNode& key) {
    Str value = TrimBlanksAndTabs(key.value);
    return settings.utf8 ? DecodeUtf8(value) : value;
}

// Vec has no insertion in the middle: the node goes to the end and is rotated into place.
void InsertNode(Vec<SettingsNode>& nodes, uint32_t at, SettingsNode&& node) {
    if (!nodes.Push(static_cast<SettingsNode&&>(node))) return;
    uint32_t last = nodes.size() - 1;
    SettingsNode inserted = static_cast<SettingsNode&&>(nodes[last]);
    for (uint32_t i = last; i > at; --i) nodes[i] = static_cast<SettingsNode&&>(nodes[i - 1]);
    nodes[at] = static_cast<SettingsNode&&>(inserted);
}

void WriteSettings(SettingsFile& settings) {
    Str text = SerializeSettings(settings);
    if (settings.existed) {
        if (settings.file.Seek(0) && settings.file.Write(text.c_str(), text.size())) settings.file.Truncate();
    } else if (settings.file.CreateWrite(settings.path)) {
        settings.file.Write(text.c_str(), text.size());
    }
}

}  // namespace

SettingsFile::SettingsFile() {}

SettingsFile::~SettingsFile() { SettingsClose(*this); }

void ParseSettings(const uint8_t* bytes, uint32_t size, SettingsFile& settings) {
    settings.nodes.clear();
    settings.utf8 = size > 2 && memcmp(bytes, kByteOrderMark, 3) == 0;
    uint32_t at = settings.utf8 ? 3 : 0;
    while (at < size) {
        while (at < size && IsLineEnd(bytes[at])) ++at;
        uint32_t end = at;
        while (end < size && !IsLineEnd(bytes[end])) ++end;
        ParseLine((const char*)bytes + at, end - at, settings.nodes);
        at = end;
    }
}

Str SerializeSettings(const SettingsFile& settings) {
    Str text;
    // The mark stands on a line of its own, so a UTF-8 file starts with an empty line.
    if (settings.utf8) text += Str(kByteOrderMark) + "\r\n";
    for (const SettingsNode& node : settings.nodes) {
        switch (node.kind) {
        case kSettingsGroup: text += "[" + node.name + "]"; break;
        case kSettingsComment: text += "; " + node.value; break;
        case kSettingsKey: text += node.name + " = " + node.value; break;
        }
        text += "\r\n";
    }
    return text;
}

bool SettingsOpen(SettingsFile& settings, const Str& path) {
    SettingsClose(settings);
    settings.path = path;
    settings.isOpen = true;
    if (!settings.file.OpenReadWrite(path)) {
        settings.readOnly = true;
        settings.file.OpenRead(path);
    }
    settings.existed = settings.file.IsOpen() || IsFile(path) || IsDirectory(path);
    if (!settings.file.IsOpen()) {
        // Only a missing file is created at close; one that is there but locked stays untouched.
        settings.readOnly = settings.existed;
        return false;
    }
    int64_t length = settings.file.Length();
    Str bytes;
    bool readWhole = length >= 0 && length <= kLargestFile && bytes.Resize((uint32_t)length) &&
                     settings.file.Read(bytes.data(), (uint32_t)length) == (uint32_t)length;
    // Rewriting a file that could not be read would replace its keys by the few written since.
    if (!readWhole) {
        settings.readOnly = true;
        return true;
    }
    ParseSettings((const uint8_t*)bytes.c_str(), bytes.size(), settings);
    return true;
}

bool SettingsGroup(SettingsFile& settings, const Str& name) {
    settings.currentGroup = SettingsFile::kNoGroup;
    settings.pending = false;
    settings.pendingGroup.clear();
    if (name.empty()) return true;
    Str nameInFile = InFileEncoding(settings, name);
    for (uint32_t i = 0; i < settings.nodes.size(); ++i) {
        if (settings.nodes[i].kind == kSettingsGroup && NamesMatch(settings.nodes[i].name, nameInFile)) {
            settings.currentGroup = i;
            return true;
        }
    }
    settings.pending = true;
    settings.pendingGroup = nameInFile;
    return false;
}

bool SettingsFindString(SettingsFile& settings, const Str& key, Str& value) {
    const SettingsNode* node = ReadableKey(settings, key);
    if (node) value = ReadableValue(settings, *node);
    return node != nullptr;
}

Str SettingsReadString(SettingsFile& settings, const Str& key, const Str& defaultValue) {
    Str value;
    if (!SettingsFindString(settings, key, value)) value = defaultValue;
    return value;
}

int32_t SettingsReadNumber(SettingsFile& settings, const Str& key, int32_t defaultValue) {
    const SettingsNode* node = ReadableKey(settings, key);
    if (!node) return defaultValue;
    Str value = ReadableValue(settings, *node);
    return ParseDecimal(value.c_str(), value.c_str() + value.size(), Overflow::Clamp);
}

void SettingsWriteString(SettingsFile& settings, const Str& key, const Str& value) {
    if (!settings.isOpen) return;
    if (settings.pending) {
        SettingsNode header;
        header.kind = kSettingsGroup;
        header.name = settings.pendingGroup;
        if (!settings.nodes.Push(static_cast<SettingsNode&&>(header))) return;
        settings.currentGroup = settings.nodes.size() - 1;
        settings.pending = false;
        settings.pendingGroup.clear();
    }
    Str nameInFile = InFileEncoding(settings, key);
    KeySearch search = FindKey(settings, nameInFile);
    if (search.found != kNotFound) {
        // The caller's spelling replaces the file's, letter case included.
        settings.nodes[search.found].name = nameInFile;
        settings.nodes[search.found].value = InFileEncoding(settings, value);
    } else {
        SettingsNode node;
        node.kind = kSettingsKey;
        node.name = nameInFile;
        node.value = InFileEncoding(settings, value);
        InsertNode(settings.nodes, search.groupEnd, static_cast<SettingsNode&&>(node));
    }
    settings.changed = true;
}

bool SettingsGroup(SettingsFile& settings, const char* name) { return SettingsGroup(settings, Str(name)); }

Str SettingsReadString(SettingsFile& settings, const char* key, const char* defaultValue) {
    return SettingsReadString(settings, Str(key), Str(defaultValue));
}

int32_t SettingsReadNumber(SettingsFile& settings, const char* key, int32_t defaultValue) {
    return SettingsReadNumber(settings, Str(key), defaultValue);
}

void SettingsWriteString(SettingsFile& settings, const char* key, const Str& value) {
    SettingsWriteString(settings, Str(key), value);
}

void SettingsWriteNumber(SettingsFile& settings, const Str& key, int32_t number) {
    SettingsWriteString(settings, key, DecimalText(number));
}

void SettingsReadText(SettingsFile& settings, const char* key, Str& text) {
    text = SettingsReadString(settings, key, "");
}

Str NumberedKey(const char* prefix, uint32_t number) { return prefix + DecimalText((int32_t)number); }

void SettingsWriteList(SettingsFile& settings, const char* group, const char* prefix, const Vec<Str>& items) {
    SettingsGroup(settings, group);
    SettingsWriteNumber(settings, "Number", (int32_t)items.size());
    for (uint32_t i = 0; i < items.size(); ++i) SettingsWriteString(settings, NumberedKey(prefix, i + 1), items[i]);
}

bool SettingsReadList(SettingsFile& settings, const char* group, const char* prefix, Vec<Str>& items) {
    items.clear();
    if (!SettingsGroup(settings, group)) return false;
    // Every item takes a line of its own, so the file's lines bound the count.
    int32_t count = SettingsReadNumber(settings, "Number", 0);
    if (count > (int32_t)settings.nodes.size()) count = (int32_t)settings.nodes.size();
    for (int32_t i = 1; i <= count; ++i)
        if (!items.Push(SettingsReadString(settings, NumberedKey(prefix, (uint32_t)i), Str()))) return false;
    return true;
}

void SettingsReadOpenList(SettingsFile& settings, const char* group, const char* prefix, Vec<Str>& items) {
    items.clear();
    SettingsGroup(settings, group);
    for (uint32_t i = 1;; ++i) {
        Str item = SettingsReadString(settings, NumberedKey(prefix, i), Str());
        if (item.empty() || !items.Push(static_cast<Str&&>(item))) return;
    }
}

void SettingsClose(SettingsFile& settings) {
    if (settings.isOpen && settings.changed && !settings.readOnly) WriteSettings(settings);
    settings.file.Close();
    settings.path.clear();
    settings.isOpen = settings.existed = settings.readOnly = settings.utf8 = false;
    settings.currentGroup = SettingsFile::kNoGroup;
    settings.pending = settings.changed = false;
    settings.pendingGroup.clear();
    settings.nodes.clear();
}
