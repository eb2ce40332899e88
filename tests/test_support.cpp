/*
 * Gives the tests scratch folders, whole-file reads and writes, repeatable data and a parser for
 * the probe log. ScratchDir draws random names under the temporary directory until one is free;
 * its destructor makes everything writable and removes the tree, ignoring errors. ReadProbeLog
 * reads the log with ReadText and splits it into name=value maps at each "end" line.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string.h>

ScratchDir::ScratchDir() {
    // Static, so it is seeded once per process and successive folders draw fresh names; a name
    // that already exists is simply drawn again.
    static std::mt19937_64 random(std::random_device{}());
    do {
        path_ = fs::temp_directory_path() / ("qbtest-" + std::to_string(random() % 1000000000));
    } while (fs::exists(path_));
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Read-only files left by a test must not keep the folder alive.
    for (auto& item : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    // The error_code overloads keep a failure here from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

std::string ScratchDir::text() const {
    std::string text = path_.string();
    text += fs::path::preferred_separator;
    return text;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    out.close();
    // A fixture that was not written would let a test pass or fail for the wrong reason.
    if (!out) ADD_FAILURE() << "could not write " << path;
}

void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = (uint8_t)random();
    return bytes;
}

std::vector<uint8_t> SampleText(size_t size) {
    static const char* words[] = {"setup ", "install ", "the ", "program ", "files ", "folder ", "of ",
                                  "and ", "Windows ", "user ", "data ", "a ", "to ", "\r\n"};
    // The fixed seed repeats the same words on each call, so a shorter result is a prefix of a
    // longer one.
    std::mt19937 random(7);
    std::vector<uint8_t> text;
    while (text.size() < size) {
        const char* word = words[random() % (sizeof words / sizeof *words)];
        text.insert(text.end(), word, word + strlen(word));
    }
    text.resize(size);
    return text;
}

std::vector<ProbeRecord> ReadProbeLog(const fs::path& log) {
    // Starts with one record to fill; each "end" opens another, so two finished records leave
    // three, and the trailing one, empty or unfinished, is dropped below.
    std::vector<ProbeRecord> records(1);
    std::string text = ReadText(log);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "end") {
            records.emplace_back();
            continue;
        }
        size_t equals = line.find('=');
        // Splits at the first "=": args=exit=3 stores "exit=3" under args, and a line without "="
        // gets an empty value.
        records.back()[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
    }
    records.pop_back();  // the one being filled when the text ended
    return records;
}
