// Extraction and compression under a limited address space: a package far larger than the limit is
// written whole through the reader's buffers, an entry whose buffer cannot be had is skipped, the
// buffers do not grow from entry to entry, and compressing a large file takes room for its block
// and a bounded amount more. Runs without the sanitizers, whose shadow memory needs more address
// space than any limit here would leave.
#include <stdio.h>
#include <string.h>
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

// `count` copies of `piece`, each with its number in its first bytes: a block of them reaches back
// one piece for nearly all of its bytes.
std::vector<uint8_t> Repeated(const std::vector<uint8_t>& piece, uint32_t count) {
    std::vector<uint8_t> bytes;
    bytes.reserve((size_t)piece.size() * count);
    for (uint32_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        memcpy(&bytes[bytes.size() - piece.size()], &i, sizeof i);
    }
    return bytes;
}

// A package of 100 MB that unpacks to 300 MB, with a process that may grow by 64 MB: a block of
// 200 MB whose matches reach 1 MB back decodes through the reader's buffers, and a raw entry of
// 100 MB is copied through them.
TEST_F(PackMemoryTest, PackageLargerThanTheLimitIsWrittenWhole) {
    const std::vector<uint8_t> repeated = Repeated(RandomBytes(kMegabyte, 11), 200), raw = RandomBytes(100 * kMegabyte, 12);
    Item block;
    block.name = "repeated.bin";
    block.stored = JcCompress(repeated.data(), (uint32_t)repeated.size(), 1);
    block.claimedSize = (uint32_t)repeated.size();
    const std::vector<uint8_t> package =
        BuildPackage({FileItem("first.txt", SampleText(3000), true), block, FileItem("raw.bin", raw)}, true);
    ASSERT_GT(package.size(), 64 * kMegabyte);
    ASSERT_EQ(ExtractWithin(package, 64 * kMegabyte), PackStatus::Ok);
    EXPECT_TRUE(ReadBytes(out() / "repeated.bin") == repeated);
    EXPECT_TRUE(ReadBytes(out() / "raw.bin") == raw);
    EXPECT_EQ(ReadBytes(out() / "first.txt"), SampleText(3000));
}

// A block that reaches back farther than the window must be decoded in a buffer of its whole
// size; where that cannot be had, the entry is not written and named, and the entries around it
// are read from the right places.
TEST_F(PackMemoryTest, EntryTooLargeToAllocateIsNotWritten) {
    const std::vector<uint8_t> text = SampleText(30000);
    const std::vector<uint8_t> repeated = Repeated(RandomBytes(4096, 13), 300 * 256);
    Item huge;
    huge.name = "huge.bin";
    huge.stored = JcCompress(repeated.data(), (uint32_t)repeated.size(), 1);
    huge.claimedSize = (uint32_t)repeated.size();
    const std::vector<uint8_t> package =
        BuildPackage({FileItem("before.txt", text, true), huge, FileItem("after.txt", text, true)}, true);
    archive.window = 1024;  // shorter than the 4 KB that the block's matches reach back
    EXPECT_EQ(ExtractWithin(package, 256 * kMegabyte), PackStatus::NotWritten);
    EXPECT_EQ(std::string(archive.problem.c_str()), out().string() + "\\huge.bin");  // the target, as written
    EXPECT_EQ(ReadBytes(out() / "before.txt"), text);
    EXPECT_FALSE(fs::exists(out() / "huge.bin"));
    EXPECT_EQ(ReadBytes(out() / "after.txt"), text);
}

// Blocks of 48 MB each, with room for less than two of them: the buffers are taken once for all.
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

// 128 MB of text compress with room for 256 MB beside the input and the block: the parser's window
// and one stretch of the plan, never memory per byte of the input.
TEST(PackCompressMemoryTest, CompressingALargeFileTakesBoundedMemory) {
    const uint32_t size = 128 * kMegabyte;
    const std::vector<uint8_t> text = SampleText(size);
    std::vector<uint8_t> block;
    {
        AddressSpaceLimit limit(size + 256 * kMegabyte);
        ASSERT_TRUE(limit.applied());
        block = JcCompress(text.data(), size, 1);
    }
    ASSERT_LT(block.size(), size / 2);
    std::vector<uint8_t> decoded(size);
    EXPECT_EQ(JcDecompress(block.data(), (uint32_t)block.size(), decoded.data(), size), size);
    EXPECT_TRUE(decoded == text);
}

}  // namespace
