// Finds the earlier occurrences of the bytes at each position of a buffer, as the optimal parser of
// the JC compressor needs them: for every length, the nearest match that reaches it.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

struct JcMatchCandidate {
    uint32_t length;
    uint32_t distance;
};

// How many bytes at `position` and `earlier` agree, at most `limit`.
inline uint32_t JcMatchLength(const uint8_t* data, uint32_t position, uint32_t earlier, uint32_t limit) {
    const uint8_t* a = data + position;
    const uint8_t* b = data + earlier;
    uint32_t length = 0;
    while (limit - length >= 8 && memcmp(a + length, b + length, 8) == 0) length += 8;
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// A binary tree per 4-byte hash holds the positions of the window ordered by the bytes that follow
// them, the most recent at the root; walking down from the root meets ever older positions, so the
// first one seen of each length is the nearest. The nearest 2- and 3-byte matches, which the tree
// does not key on, come from tables of their own.
class JcMatchFinder {
public:
    // `depth`: tree nodes examined per position. `niceLength`: the tree orders positions by this many
    // bytes at most, and a match that long ends the search.
    JcMatchFinder(const uint8_t* data, uint32_t size, uint32_t depth, uint32_t niceLength);

    // Fills `candidates` with the matches at `position`, strictly increasing in length and in
    // distance: each is the nearest one at least that long. Positions must come in order, each
    // through either Find or Skip.
    void Find(uint32_t position, std::vector<JcMatchCandidate>& candidates);
    // Enters `position` without collecting its matches.
    void Skip(uint32_t position);

private:
    template <bool kCollect>
    void Insert(uint32_t position, std::vector<JcMatchCandidate>* candidates);

    const uint8_t* data_;
    uint32_t size_;
    uint32_t depth_;
    uint32_t niceLength_;
    uint32_t hash2Bits_;
    uint32_t hash3Bits_;
    uint32_t treeHashBits_;
    uint32_t windowMask_;
    std::vector<uint32_t> head2_;
    std::vector<uint32_t> head3_;
    std::vector<uint32_t> treeHead_;
    // Per position in the window: the roots of the subtrees of smaller and of larger positions.
    std::vector<uint32_t> children_;
};
