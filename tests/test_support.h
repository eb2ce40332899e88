// Small helpers shared by the tests: scratch folders and whole-file reads and writes.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder below the system's temporary directory, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const fs::path& path() const { return path_; }
    // The folder as the setup code takes it: a text with a trailing separator.
    std::string text() const;

private:
    fs::path path_;
};

// The level of the packages that the tests install from: the fastest, as the codec has tests of
// its own.
const int kTestPackLevel = 1;

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes);
void WriteText(const fs::path& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const fs::path& path);
std::string ReadText(const fs::path& path);

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
// English-like text with plenty of repeats, as documents and scripts have.
std::vector<uint8_t> SampleText(size_t size);

// One record that the probe program wrote: name=value lines up to "end".
using ProbeRecord = std::map<std::string, std::string>;
std::vector<ProbeRecord> ReadProbeLog(const fs::path& log);
