#include "jc_match_finder.h"

#include <algorithm>

namespace {

const uint32_t kNoPosition = 0xFFFFFFFFu;
const uint32_t kTreeKeyLength = 4;

uint32_t CeilLog2(uint32_t value) { return value <= 1 ? 0 : 32 - (uint32_t)__builtin_clz(value - 1); }

uint32_t Hash(uint32_t value, uint32_t bits) { return (value * 0x9E3779B1u) >> (32 - bits); }

}  // namespace

JcMatchFinder::JcMatchFinder(const uint8_t* data, uint32_t size, uint32_t depth, uint32_t niceLength)
    : data_(data), size_(size), depth_(depth), niceLength_(niceLength) {
    const uint32_t sizeBits = CeilLog2(size);
    hash2Bits_ = std::clamp(sizeBits, 8u, 16u);
    hash3Bits_ = std::clamp(sizeBits, 8u, 16u);
    treeHashBits_ = std::clamp(sizeBits, 8u, 20u);
    windowMask_ = (1u << std::clamp(sizeBits, 1u, 24u)) - 1;
    head2_.assign(size_t(1) << hash2Bits_, kNoPosition);
    head3_.assign(size_t(1) << hash3Bits_, kNoPosition);
    treeHead_.assign(size_t(1) << treeHashBits_, kNoPosition);
    children_.resize(2 * (size_t(windowMask_) + 1));
}

void JcMatchFinder::Find(uint32_t position, std::vector<JcMatchCandidate>& candidates) {
    candidates.clear();
    Insert<true>(position, &candidates);
}

void JcMatchFinder::Skip(uint32_t position) { Insert<false>(position, nullptr); }

template <bool kCollect>
void JcMatchFinder::Insert(uint32_t position, std::vector<JcMatchCandidate>* candidates) {
    const uint32_t remaining = size_ - position;
    const uint32_t limit = std::min(remaining, niceLength_);
    uint32_t longest = 1;
    // A longer match that is also nearer makes the earlier candidates useless.
    auto add = [&](uint32_t earlier, uint32_t length) {
        if (!kCollect || length <= longest) return;
        longest = length;
        const uint32_t distance = position - earlier;
        while (!candidates->empty() && candidates->back().distance >= distance) candidates->pop_back();
        candidates->push_back({length, distance});
    };
    auto nearest = [&](uint32_t& head) {
        if (kCollect && head != kNoPosition) add(head, JcMatchLength(data_, position, head, limit));
        head = position;
    };
    if (remaining >= 2) nearest(head2_[Hash(data_[position] | data_[position + 1] << 8, hash2Bits_)]);
    if (remaining >= 3) {
        nearest(head3_[Hash(data_[position] | data_[position + 1] << 8 | data_[position + 2] << 16, hash3Bits_)]);
    }
    if (remaining < kTreeKeyLength) return;

    uint32_t key;
    memcpy(&key, data_ + position, 4);
    uint32_t& head = treeHead_[Hash(key, treeHashBits_)];
    uint32_t earlier = head;
    head = position;
    // The new position becomes the root: the old tree is split into the positions whose bytes sort
    // below it and those that sort above, each hung where the previous one of its side left room.
    uint32_t* smallerSlot = &children_[2 * (position & windowMask_)];
    uint32_t* largerSlot = smallerSlot + 1;
    // Every position still to come under a slot shares at least this many bytes with `position`.
    uint32_t smallerLength = 0;
    uint32_t largerLength = 0;
    for (uint32_t steps = depth_;; --steps) {
        if (earlier == kNoPosition || steps == 0 || position - earlier > windowMask_) {
            *smallerSlot = *largerSlot = kNoPosition;
            break;
        }
        uint32_t* node = &children_[2 * (earlier & windowMask_)];
        uint32_t length = std::min(smallerLength, largerLength);
        length += JcMatchLength(data_, position + length, earlier + length, limit - length);
        add(earlier, length);
        if (length == limit) {
            // Equal as far as the tree looks: the new position takes the old one's place.
            *smallerSlot = node[0];
            *largerSlot = node[1];
            break;
        }
        if (data_[earlier + length] < data_[position + length]) {
            *smallerSlot = earlier;
            smallerSlot = node + 1;
            smallerLength = length;
            earlier = node[1];
        } else {
            *largerSlot = earlier;
            largerSlot = node;
            largerLength = length;
            earlier = node[0];
        }
    }
    if (kCollect && longest == niceLength_ && remaining > niceLength_) {
        JcMatchCandidate& last = candidates->back();
        last.length = JcMatchLength(data_, position, position - last.distance, remaining);
    }
}
