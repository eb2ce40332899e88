// UTF-8 names and setup texts in the setup program's code page, on the host (iconv) and under
// Windows (the system's own conversion): the same table holds both to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "code_page.h"
#include "test_support.h"

namespace {

struct ConversionCase {
    const char* utf8;
    unsigned codePage;
    const char* converted;  // nullptr: the code page cannot hold `bad`
    const char* bad;
};

const ConversionCase kConversions[] = {
    {"Liesmich-\xC3\xA4\xC3\xB6\xC3\xBC.txt", 1252, "Liesmich-\xE4\xF6\xFC.txt", ""},
    {"Preis in \xE2\x82\xAC", 1252, "Preis in \x80", ""},  // beyond Latin-1, inside 1252
    {"\xC5\x81\xC3\xB3""d\xC5\xBA", 1252, nullptr, "\xC5\x81"},
    {"\xC5\x81\xC3\xB3""d\xC5\xBA", 1250, "\xA3\xF3""d\x9F", ""},
    {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 932, "\x93\xFA\x96\x7B.txt", ""},
    {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 1252, nullptr, "\xE6\x97\xA5"},
};

TEST(CodePage, ConvertsWhatTheCodePageHoldsAndNamesWhatItDoesNot) {
    for (const ConversionCase& row : kConversions) {
        SCOPED_TRACE(std::string(row.utf8) + " to " + std::to_string(row.codePage));
        ASSERT_TRUE(NeedsConverting(row.utf8));
        std::string out, bad;
        EXPECT_EQ(Utf8ToCodePage(row.utf8, row.codePage, out, bad), row.converted != nullptr);
        if (row.converted) {
            EXPECT_EQ(out, row.converted);
        }
        EXPECT_EQ(bad, row.bad);
    }
}

TEST(CodePage, LeavesAsciiAndCodePageTextAlone) {
    for (const char* text : {"", "readme.txt", "Liesmich-\xE4\xF6\xFC.txt", "\xC3", "\xC3\xA4\xFF"})
        EXPECT_FALSE(NeedsConverting(text)) << text;
}

// A setup folder written in UTF-8: the names of everything and the texts that the setup reads. Only
// where file names are UTF-8: under Windows qbpack reads them in the code page already.
#ifndef _WIN32
TEST(CodePage, ConvertsTheSetupsTextsButNotTheProductsBytes) {
    ScratchDir scratch;
    const fs::path dir = scratch.path();
    WriteText(dir / "setup.ini", "\xEF\xBB\xBF[Info]\r\nTitel=Gr\xC3\xB6\xC3\x9F""e\r\n[Settings]\r\n"
                                 "Language=deutsch.lng#7|english.lng#9|\r\n");
    WriteText(dir / "deutsch.lng", "[Page01]\r\nTitel=Willkommen zur \xC3\x9C""bung\r\n");
    WriteText(dir / "english.lng", "[Page01]\r\nTitel=Welcome\r\n");
    WriteText(dir / "licence.txt", "\xC2\xA9 2026");
    WriteText(dir / "Gr\xC3\xBC\xC3\x9F""e" / "data.bin", "\xC3\xA4 stays UTF-8");
    std::vector<PackSource> sources;
    std::string error;
    ASSERT_TRUE(CollectPackSources(dir.string(), sources, error)) << error;
    ASSERT_TRUE(ConvertToCodePage(sources, 1252, true, error)) << error;

    auto find = [&](const std::string& name) {
        auto found = std::find_if(sources.begin(), sources.end(), [&](const PackSource& s) { return s.name == name; });
        return found == sources.end() ? nullptr : &*found;
    };
    auto contentOf = [](const PackSource* source) { return std::string(source->content.begin(), source->content.end()); };
    const PackSource* ini = find("setup.ini");
    ASSERT_TRUE(ini && ini->inMemory);
    EXPECT_EQ(contentOf(ini), "[Info]\r\nTitel=Gr\xF6\xDF""e\r\n[Settings]\r\nLanguage=deutsch.lng#7|english.lng#9|\r\n");
    const PackSource* german = find("deutsch.lng");
    ASSERT_TRUE(german && german->inMemory);
    EXPECT_EQ(contentOf(german), "[Page01]\r\nTitel=Willkommen zur \xDC""bung\r\n");
    EXPECT_FALSE(find("english.lng")->inMemory);
    EXPECT_EQ(contentOf(find("licence.txt")), "\xA9 2026");
    ASSERT_TRUE(find("Gr\xFC\xDF""e\\"));
    const PackSource* data = find("Gr\xFC\xDF""e\\data.bin");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->inMemory);

    // The product's own files: names only.
    sources.clear();
    ASSERT_TRUE(CollectPackSources(dir.string(), sources, error)) << error;
    ASSERT_TRUE(ConvertToCodePage(sources, 1252, false, error)) << error;
    EXPECT_FALSE(find("setup.ini")->inMemory);

    WriteText(dir / "\xC5\x81\xC3\xB3""d\xC5\xBA.txt", "");
    sources.clear();
    ASSERT_TRUE(CollectPackSources(dir.string(), sources, error)) << error;
    EXPECT_FALSE(ConvertToCodePage(sources, 1252, true, error));
    EXPECT_NE(error.find("'\xC5\x81'"), std::string::npos) << error;
    EXPECT_NE(error.find("1252"), std::string::npos) << error;
}
#endif

}  // namespace
