/*
 * Converts a pack's UTF-8 file names and setup text files into one Windows code page.
 * ConvertToCodePage first reads the language files that setup.ini names. It then converts each
 * source's name where needed, and for the setup texts it reads the file, drops a byte order mark
 * and keeps the converted bytes in memory. Convert works through the Windows API on Windows and
 * through iconv elsewhere; both report the first character that cannot be converted.
 */
#include "code_page.h"

#include <string.h>
#include <strings.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <iconv.h>
#endif

#include "project_check.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence at `at`; 0 when it is malformed.
size_t SequenceLength(const std::string& text, size_t at) {
    unsigned char lead = (unsigned char)text[at];
    // For example, lead 0xC3 gives 2 and 0xE2 gives 3, while 0x80 to 0xC1 and 0xF5 up give 0.
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4  ? 4
                                                                 : 0;
    // A sequence cut off by the end of the text counts as malformed.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if (((unsigned char)text[at + i] & 0xC0) != 0x80) return 0;
    return length;
}

#ifdef _WIN32
// One character at a time, so that the one the code page lacks can be named.
bool Convert(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad) {
    CPINFO info;
    // An unknown code page fails here with `bad` still empty, which Fail reports as an unknown
    // code page.
    if (!GetCPInfo(codePage, &info)) return false;
    out.clear();
    for (size_t at = 0; at < utf8.size();) {
        size_t length = SequenceLength(utf8, at);
        wchar_t wide[2];
        // A 4-byte sequence becomes a surrogate pair, hence two wide characters. A malformed
        // sequence has length 0, so nothing converts and its single lead byte is reported.
        int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data() + at, (int)length, wide, 2);
        char bytes[8];
        BOOL lossy = FALSE;
        // WC_NO_BEST_FIT_CHARS stops look-alike substitutions, so a missing character sets `lossy`
        // instead of slipping through.
        int byteLength = wideLength ? WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, wideLength, bytes,
                                                          sizeof bytes, nullptr, &lossy)
                                    : 0;
        if (byteLength == 0 || lossy) {
            bad = utf8.substr(at, length ? length : 1);
            return false;
        }
        out.append(bytes, byteLength);
        at += length;
    }
    return true;
}
#else
bool Convert(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad) {
    iconv_t converter = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
    if (converter == (iconv_t)-1) return false;
    // Room for four output bytes per input byte; the unused tail is trimmed once iconv succeeds.
    out.assign(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* to = &out[0];
    bool whole = iconv(converter, &in, &inLeft, &to, &outLeft) != (size_t)-1;
    iconv_close(converter);
    if (!whole) {
        // iconv advances `in` past what it converted, so `inLeft` locates the failing sequence.
        size_t at = utf8.size() - inLeft;
        size_t length = SequenceLength(utf8, at);
        bad = utf8.substr(at, length ? length : 1);
        return false;
    }
    out.resize(out.size() - outLeft);
    return true;
}
#endif

bool IsSetupText(const std::string& name, const std::vector<std::string>& languageFiles) {
    // A backslash means a subfolder, and only top-level files are read as setup text.
    if (name.find('\\') != std::string::npos) return false;
    if (strcasecmp(name.c_str(), "setup.ini") == 0) return true;
    // The length check keeps a bare ".txt" name from matching.
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".txt") == 0) return true;
    for (const std::string& file : languageFiles)
        if (strcasecmp(name.c_str(), file.c_str()) == 0) return true;
    return false;
}

// The language files that the setup folder's setup.ini names.
std::vector<std::string> LanguageFilesNamed(const std::vector<PackSource>& sources) {
    for (const PackSource& source : sources)
        if (strcasecmp(source.name.c_str(), "setup.ini") == 0)
            return LanguageFilesOf(SetupIniValue(source.path, "Settings", "Language"));
    return {};
}

bool Fail(std::string& error, const std::string& what, const std::string& bad, unsigned codePage) {
    // An empty `bad` means conversion failed before any character, so the code page itself is
    // unknown.
    error = bad.empty() ? "code page " + std::to_string(codePage) + " is not known here"
                        : what + " holds '" + bad + "', which code page " + std::to_string(codePage) +
                              " cannot hold (choose another with --codepage)";
    return false;
}

}  // namespace

// Malformed UTF-8 returns false at once, so text already in a code page is left alone. Pure ASCII
// also returns false.
bool NeedsConverting(const std::string& text) {
    bool beyondAscii = false;
    for (size_t at = 0; at < text.size();) {
        size_t length = SequenceLength(text, at);
        if (length == 0) return false;
        beyondAscii |= length > 1;
        at += length;
    }
    return beyondAscii;
}

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad) {
    bad.clear();
    return Convert(utf8, codePage, out, bad);
}

bool ConvertToCodePage(std::vector<PackSource>& sources, unsigned codePage, bool setupFiles, std::string& error) {
    std::vector<std::string> languageFiles;
    if (setupFiles) languageFiles = LanguageFilesNamed(sources);
    std::string converted, bad;
    for (PackSource& source : sources) {
        // Decided before the name is converted, so it compares the original names against
        // setup.ini's list.
        bool setupText = setupFiles && !source.isDirectory && IsSetupText(source.name, languageFiles);
        if (NeedsConverting(source.name)) {
            if (!Utf8ToCodePage(source.name, codePage, converted, bad))
                return Fail(error, "the name " + source.name, bad, codePage);
            source.name = converted;
        }
        if (!setupText) continue;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(source.path, bytes)) {
            error = "cannot read " + source.path;
            return false;
        }
        std::string text(bytes.begin(), bytes.end());
        // A marked file is converted even when it is ASCII after the mark. An unmarked file that
        // is not UTF-8 beyond ASCII is skipped.
        bool marked = text.compare(0, 3, kByteOrderMark) == 0;
        if (marked) text.erase(0, 3);
        if (!marked && !NeedsConverting(text)) continue;
        if (!Utf8ToCodePage(text, codePage, converted, bad)) return Fail(error, source.path, bad, codePage);
        // The converted text replaces the file's bytes in memory only; the file on disk is not
        // changed.
        source.inMemory = true;
        source.content.assign(converted.begin(), converted.end());
    }
    return true;
}
