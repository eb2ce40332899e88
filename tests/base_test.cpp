// The strings, arrays, numbers and text helpers that every part of the setup builds on.
#include <gtest/gtest.h>

#include <string>

#include "base/exit_codes.h"
#include "base/numbers.h"
#include "base/str.h"
#include "base/text_ops.h"
#include "base/vec.h"

namespace {

// This copies exactly size() bytes, so zeros inside the text, such as those left by Resize, are
// compared too.
std::string S(const Str& text) { return std::string(text.c_str(), text.size()); }

TEST(Str, AppendsFromItsOwnBytesWhileGrowing) {
    // 17 bytes; doubling six times gives 17 × 64 = 1088.
    Str text("C:\\Program Files\\");
    for (int i = 0; i < 6; ++i) text += text;  // each append moves the buffer the source lies in
    std::string expected = "C:\\Program Files\\";
    for (int i = 0; i < 6; ++i) expected += expected;
    EXPECT_EQ(S(text), expected);

    Str path("Tool\\bin\\");
    // The source starts at offset 5 inside its own buffer: the 4 bytes "bin\\" after "Tool\\". The
    // next line then appends the whole text to itself, doubling it.
    path.Append(path.c_str() + 5, 4);
    path.Append(path.c_str(), path.size());
    EXPECT_EQ(S(path), "Tool\\bin\\bin\\Tool\\bin\\bin\\");
    // Sub(5) drops the leading "Tool\\" and keeps the rest through the end.
    path = path.Sub(5);
    EXPECT_EQ(S(path), "bin\\bin\\Tool\\bin\\bin\\");
}

TEST(Str, ResizeThatCannotBeBackedLeavesTheTextAsItWas) {
    Str text("keep");
    // Sizes this large must fail without touching the old bytes.
    EXPECT_FALSE(text.Resize(0xFFFFFFF0u));
    EXPECT_FALSE(text.Resize(0x80000000u));
    EXPECT_EQ(S(text), "keep");
    EXPECT_TRUE(text.Resize(2));
    EXPECT_EQ(S(text), "ke");
    // Growing from 2 back to 4 does not bring back "ep": the new bytes are zeros, as text[2]
    // shows.
    EXPECT_TRUE(text.Resize(4));
    EXPECT_EQ(text.size(), 4u);
    EXPECT_EQ(text[2], '\0');
}

// A path that cannot grow must never come out shorter: the run ends instead, the Windows programs
// with their exit code for it, the host tools with a message.
TEST(StrDeathTest, AppendBeyondTheLargestTextEndsTheProcess) {
    auto grow = [] {
        Str path("C:\\Tools\\");
        // Appending 0x7FFFFFFF bytes to the 9-byte text passes the largest length a text may have.
        path.Append("x", 0x7FFFFFFFu);
    };
#ifdef _WIN32
    EXPECT_EXIT(grow(), ::testing::ExitedWithCode(kExitOutOfMemory), "");
#else
    // Off Windows, the message on stderr must contain "out of memory".
    EXPECT_DEATH(grow(), "out of memory");
#endif
}

TEST(Str, ComparesAndSearches) {
    Str text("Setup.EXE");
    // EndsWith and Find compare bytes exactly, so the letter case matters, unlike in
    // EqualsIgnoringCase.
    EXPECT_TRUE(text.EndsWith(".EXE"));
    EXPECT_FALSE(text.EndsWith(".exe"));
    EXPECT_FALSE(text.EndsWith("a much longer tail than the text"));
    EXPECT_TRUE(Str().EndsWith(""));
    EXPECT_TRUE(text.StartsWith("Set"));
    EXPECT_EQ(text.Find('.'), 5u);
    // FindLast returns the last match: 'E' at index 8 of "Setup.EXE", not at index 6.
    EXPECT_EQ(text.FindLast('E'), 8u);
    EXPECT_EQ(text.Find("EX"), 6u);
    EXPECT_EQ(text.Find("exe"), Str::npos);
}

TEST(TextOps, CaseRulesOfTheSetup) {
    struct Case {
        const char* text;
        const char* other;
        bool equal;
        bool endsWith;
    } cases[] = {
        {"Setup.exe", "SETUP.EXE", true, true},
        {"setup.exe", ".EXE", false, true},
        {"\xE4pfel", "\xC4PFEL", true, true},  // the bytes 224 to 255 fold too
        {"[x]", "{X}", false, false},          // only letters fold, not the bytes 32 apart
        {"tool.ex", ".exe", false, false},
        {"", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        EXPECT_EQ(EqualsIgnoringCase(c.text, c.other), c.equal);
        EXPECT_EQ(EndsWithIgnoringCase(c.text, c.other), c.endsWith);
    }
}

// The folder keeps its trailing separator, and both '\\' and '/' split. The extension comes after
// the last dot of the file name only, so "Tools.old" gives none. A path ending in a separator has
// an empty name.
TEST(TextOps, PathParts) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    } cases[] = {
        {"C:\\Tools\\app.exe", "C:\\Tools\\", "app.exe", "exe"},
        {"C:\\Tools.old\\readme", "C:\\Tools.old\\", "readme", ""},
        {"docs/guide.tar.gz", "docs/", "guide.tar.gz", "gz"},
        {"plain", "", "plain", ""},
        {"C:\\Tools\\", "C:\\Tools\\", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(S(FolderPartOf(c.path)), c.folder);
        EXPECT_EQ(S(FileNameOf(c.path)), c.name);
        EXPECT_EQ(S(ExtensionOf(c.path)), c.extension);
    }
}

// Blanks and tabs are skipped, a sign is read, and reading stops at the first non-digit; no digits
// give 0. By default the value wraps modulo 2^32: "4294967299" is 2^32 + 3, which gives 3. Clamp
// instead saturates at INT32_MAX or INT32_MIN.
TEST(Numbers, BothOverflowRules) {
    struct Case {
        const char* text;
        int32_t wrapped;
        int32_t clamped;
    } cases[] = {
        {"42", 42, 42},
        {" \t-7x", -7, -7},
        {"+13", 13, 13},
        {"abc", 0, 0},
        {"2147483647", INT32_MAX, INT32_MAX},
        {"2147483649", (int32_t)0x80000001u, INT32_MAX},  // a registry root in a task line
        {"-2147483649", INT32_MAX, INT32_MIN},
        {"4294967299", 3, INT32_MAX},
        {"99999999999999999999", 1661992959, INT32_MAX},  // the low 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimal(c.text), c.wrapped);
        EXPECT_EQ(ParseDecimal(c.text, nullptr, Overflow::Clamp), c.clamped);
    }
    // A bounded text stops at its end even without a terminator.
    const char digits[] = {'1', '2', '3', '4'};
    // The end pointer stops reading after "12", although the array has two more digits and no
    // terminator.
    EXPECT_EQ(ParseDecimal(digits, digits + 2, Overflow::Clamp), 12);
}

TEST(Vec, PushingAnItemOfItsOwnWhileGrowing) {
    Vec<Str> items;
    ASSERT_TRUE(items.Push(Str("first item, long enough to live on the heap")));
    // items[0] refers into the array that Push may reallocate; 40 pushes force several regrowths,
    // and each copy must still read the original item.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(items.Push(items[0]));
    ASSERT_EQ(items.size(), 41u);
    for (const Str& item : items) EXPECT_EQ(S(item), "first item, long enough to live on the heap");
    Vec<Str> moved(static_cast<Vec<Str>&&>(items));
    EXPECT_EQ(moved.size(), 41u);
    // Moving takes over the items and leaves the source empty.
    EXPECT_TRUE(items.empty());
}

}  // namespace
