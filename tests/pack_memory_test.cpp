// Extraction under a limited address space: an entry whose buffers cannot be allocated is skipped,
// and each entry's buffers are gone before the next one is read. Runs without the sanitizers,
// whose shadow memory needs more address space than any limit here would leave.
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "jc_compress.h"
#include "package/pack_reader.h"
#include "package_builder.h"
#include "test_support.h"

namespace {

// Address space the process uses now, in bytes.
uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm) {
        if (fscanf(statm, "%llu", &pages) != 1) pages = 0;
        fclose(statm);
    }
    return pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

// Lets the process grow by `headroom` bytes beyond what it uses now, until the end of the scope.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t headroom) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = AddressSpaceInUse() + headroom;
        applied_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    bool applied() const { return applied_; }

private:
    rlimit saved_;
    bool applied_ = false;
};

const uint64_t kMegabyte = 1u << 20;

// An entry of `size` zero bytes, stored as one small block.
Item ZerosItem(const std::string& name, uint32_t size) {
    const std::vector<uint8_t> zeros(size, 0);
    Item item;
    item.name = name;
    item.stored = JcCompress(zeros.data(), size, 1);
    item.claimedSize = size;
    return item;
}

class PackMemoryTest : public ::testing::Test {
protected:
    // Opens and extracts with the process allowed to grow by `headroom` bytes only.
    PackStatus ExtractWithin(const std::vector<uint8_t>& package, uint64_t headroom) {
        WriteBytes(scratch.path() / "package.pck", package);
        const std::string packagePath = (scratch.path() / "package.pck").string();
        const std::string destination = out().string();
        AddressSpaceLimit limit(headroom);
        EXPECT_TRUE(limit.applied());
        const PackStatus opened = PackOpen(archive, packagePath.c_str());
        return opened != PackStatus::Ok ? opened : PackExtractAll(archive, destination.c_str(), "");
    }
    fs::path out() const { return scratch.path() / "out"; }

    ScratchDir scratch;
    PackArchive archive;
};

// Nearly 2 GiB claimed by a few stored bytes: the buffer for it cannot be had, the entry is not
// written and named, and the entries around it are read from the right places.
TEST_F(PackMemoryTest, EntryTooLargeToAllocateIsNotWritten) {
    const std::vector<uint8_t> text = SampleText(30000);
    Item huge = ZerosItem("huge.bin", 1000);
    huge.claimedSize = 0x7FFFFFF0u;
    SetU32(huge.stored, 2, huge.claimedSize);  // the block's header agrees, so the buffer is asked for
    const std::vector<uint8_t> package =
        BuildPackage({FileItem("before.txt", text, true), huge, FileItem("after.txt", text, true)}, true);
    EXPECT_EQ(ExtractWithin(package, 256 * kMegabyte), PackStatus::NotWritten);
    EXPECT_EQ(std::string(archive.problem.c_str()), out().string() + "\\huge.bin");  // the target, as written
    EXPECT_EQ(ReadBytes(out() / "before.txt"), text);
    EXPECT_FALSE(fs::exists(out() / "huge.bin"));
    EXPECT_EQ(ReadBytes(out() / "after.txt"), text);
}

// Room for one 48 MB entry at a time but not for two: every entry is still written whole.
TEST_F(PackMemoryTest, EachEntrysBuffersAreReleasedBeforeTheNext) {
    const uint32_t size = 48 * kMegabyte;
    std::vector<Item> items;
    for (int i = 0; i < 4; ++i) items.push_back(ZerosItem("zeros" + std::to_string(i) + ".bin", size));
    ASSERT_EQ(ExtractWithin(BuildPackage(items, false), 80 * kMegabyte), PackStatus::Ok);
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        const std::vector<uint8_t> written = ReadBytes(out() / item.name);
        EXPECT_EQ(written.size(), size);
        EXPECT_EQ(std::count(written.begin(), written.end(), 0), (ptrdiff_t)size);
    }
}

}  // namespace
