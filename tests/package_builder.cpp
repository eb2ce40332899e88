/*
 * Lays out a test package as bytes: the host bytes, each item's entry data in order, the index
 * (raw or compressed), then a trailer of four little-endian words giving index size, stored index
 * size, host size and kPackMagic. The trailer accessors count back kPackTrailerSize from the end,
 * so they apply only to a whole package whose trailer comes last.
 */
#include "package_builder.h"

#include "jc_compress.h"

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    // Little-endian, low byte first: 0x11223344 appends 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8) out.push_back((uint8_t)(value >> shift));
}

size_t IndexSizeAt(const std::vector<uint8_t>& package) { return package.size() - kPackTrailerSize; }
size_t IndexStoredSizeAt(const std::vector<uint8_t>& package) { return package.size() - kPackTrailerSize + 4; }
size_t DataStartAt(const std::vector<uint8_t>& package) { return package.size() - kPackTrailerSize + 8; }
size_t IndexStart(const std::vector<uint8_t>& package) {
    // The stored index ends where the trailer begins, so its start is the trailer start minus the
    // stored index size read from the trailer.
    return package.size() - kPackTrailerSize - GetU32(package, IndexStoredSizeAt(package));
}

std::vector<uint8_t> BuildPackage(const std::vector<Item>& items, bool compressIndex,
                                  const std::vector<uint8_t>& host) {
    std::vector<uint8_t> out = host, index;
    PutU32(index, (uint32_t)items.size());
    for (const Item& item : items) {
        std::vector<uint8_t> stored = item.contents;
        // The fastest level: what the blocks hold matters here, not how small they are.
        if (item.compress) stored = JcCompress(item.contents.data(), (uint32_t)item.contents.size(), 1);
        // Laid-out bytes replace the compressed form, and inBlockBefore then empties whatever is
        // left, so its record shows a stored size of 0.
        const bool laidOut = !item.stored.empty();
        if (laidOut) stored = item.stored;
        if (item.inBlockBefore) stored.clear();
        index.insert(index.end(), item.name.begin(), item.name.end());
        index.push_back(0);
        PutU32(index, item.kind);
        const bool claimed = laidOut || (item.inBlockBefore && item.claimedSize != 0);
        // Without laid-out bytes, or a nonzero claimed size for a later file of a solid group, the
        // record gives the contents' own size.
        PutU32(index, claimed ? item.claimedSize : (uint32_t)item.contents.size());
        PutU32(index, (uint32_t)stored.size());
        PutU32(index, 0xDEADBEEF);
        PutU32(index, (uint32_t)item.creation);
        PutU32(index, (uint32_t)(item.creation >> 32));
        PutU32(index, (uint32_t)item.lastWrite);
        PutU32(index, (uint32_t)(item.lastWrite >> 32));
        if (!item.withoutData) out.insert(out.end(), stored.begin(), stored.end());
    }
    std::vector<uint8_t> storedIndex = compressIndex ? JcCompress(index.data(), (uint32_t)index.size(), 1) : index;
    // A block as long as the index would read back as a raw index.
    if (compressIndex && storedIndex.size() == index.size()) JcLengthenBlock(storedIndex);
    out.insert(out.end(), storedIndex.begin(), storedIndex.end());
    PutU32(out, (uint32_t)index.size());
    PutU32(out, (uint32_t)storedIndex.size());
    PutU32(out, (uint32_t)host.size());
    PutU32(out, kPackMagic);
    return out;
}

Item FileItem(const std::string& name, const std::vector<uint8_t>& contents, bool compress) {
    Item item;
    item.name = name;
    item.contents = contents;
    item.compress = compress;
    return item;
}

