// Feeds arbitrary files to the package reader: opening, reading the index and extracting must
// never crash, and nothing may be written outside the destination folder.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "package/pack_reader.h"

namespace fs = std::filesystem;

namespace {

fs::path Root() {
    static fs::path root = [] {
        char pattern[] = "/tmp/qb-fuzz-pack.XXXXXX";
        return fs::path(mkdtemp(pattern));
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fs::path package = Root() / "package.pck", destination = Root() / "a" / "b";
    FILE* file = fopen(package.c_str(), "wb");
    if (!file) abort();
    fwrite(data, 1, size, file);
    fclose(file);

    PackArchive archive;
    PackOpen(archive, package.c_str());
    PackExtractAll(archive, destination.c_str(), "ini|dat|");

    for (auto& item : fs::directory_iterator(Root()))
        if (item.path() != package && item.path() != Root() / "a") abort();
    if (fs::exists(Root() / "a"))
        for (auto& item : fs::directory_iterator(Root() / "a"))
            if (item.path() != destination) abort();
    fs::remove_all(Root() / "a");
    return 0;
}
