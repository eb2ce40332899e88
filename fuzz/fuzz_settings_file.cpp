// Settings files: any bytes parse, and the canonical text written at close reads back as the same
// nodes in the same encoding.
#include <stdint.h>
#include <stdlib.h>

#include "base/settings_file.h"

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

void CheckSameNodes(const SettingsFile& expected, const SettingsFile& actual, uint32_t from = 0) {
    Check(expected.nodes.size() == actual.nodes.size());
    for (uint32_t i = from; i < expected.nodes.size(); ++i) {
        Check(expected.nodes[i].kind == actual.nodes[i].kind);
        Check(expected.nodes[i].name == actual.nodes[i].name);
        Check(expected.nodes[i].value == actual.nodes[i].value);
    }
}

void Parse(const Str& text, SettingsFile& settings) {
    ParseSettings((const uint8_t*)text.c_str(), text.size(), settings);
}

bool StartsWithByteOrderMark(const Str& text) { return text.StartsWith("\xEF\xBB\xBF"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    SettingsFile original;
    ParseSettings(data, (uint32_t)size, original);
    Str rewritten = SerializeSettings(original);
    SettingsFile reread;
    Parse(rewritten, reread);

    bool firstKeyLooksLikeTheMark = !original.utf8 && !original.nodes.empty() &&
                                    original.nodes[0].kind == kSettingsKey &&
                                    StartsWithByteOrderMark(original.nodes[0].name);
    if (!firstKeyLooksLikeTheMark) {
        Check(reread.utf8 == original.utf8);
        CheckSameNodes(original, reread);
        return 0;
    }
    // An ANSI file whose first line is a key whose name begins with the three bytes of the UTF-8 mark
    // (after an empty line or a blank, so that they were not taken as the mark) is rewritten
    // beginning with those bytes, and so reads back as a UTF-8 file with the bytes taken off its
    // first line; that line may then even read as a comment or a group. The canonical layout has no
    // way to keep such a file ANSI. What must hold: the rewritten file is UTF-8, its first line reads
    // like the canonical text after the mark, and every later node is unchanged.
    Check(reread.utf8);
    SettingsFile afterMark;
    Parse("\n" + rewritten.Sub(3), afterMark);  // the leading line end keeps a second mark in the text
    CheckSameNodes(afterMark, reread);
    CheckSameNodes(original, reread, 1);
    return 0;
}
