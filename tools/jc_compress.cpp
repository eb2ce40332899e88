#include "jc_compress.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "base/bytes.h"
#include "jc_match_finder.h"
#include "package/jc_decompress.h"

// The compressor works in steps. The parser finds matches over the whole window, pricing every
// choice in the bits its code will take: at the lower levels with hash chains and greedy or lazy
// evaluation, at the upper ones with a binary tree and the cheapest path through all the matches it
// finds. A planner then prices a stretch of several megabytes at once: which bytes get the 7-bit
// codes, where the literal width and base change, where runs of 256 raw bytes pay, and which short
// matches are better dropped for those. Another pass chooses where the distance width of the long
// matches changes. Last the stretch's codes are written, and the parse goes on with the next one.

namespace {

const uint32_t kNoPosition = 0xFFFFFFFFu;
const uint64_t kUnreachable = 1ull << 62;  // cost of a state that cannot be in effect
const uint32_t kUnusable = 1u << 30;       // bits of a code form that cannot carry the match

const uint32_t kStartDistanceWidth = 8;
const uint32_t kLargestDistanceWidth = 31;
const uint32_t kShortMatchLargestDistance = 127;
const uint32_t kShortMatchLargestLength = 5;
const uint32_t kShortMatchBits = 12;
const uint32_t kSingleByteBits = 7;
const uint32_t kNearestCopyLargestDistance = 14;
const uint32_t kLiteralRunLength = 256;
// Beyond these distances a long match needs at least 3, 4 and 5 bytes respectively.
const uint32_t kTwoByteMatchLargestDistance = 0x27E;
const uint32_t kThreeByteMatchLargestDistance = 0x37FE;
const uint32_t kFourByteMatchLargestDistance = 0xFFFF;
// The hash chains are keyed on this many bytes; the nearest shorter matches come from tables of
// their own. A longer key keeps the chains free of the many short repeats that text is full of.
const uint32_t kChainKeyLength = 5;

enum class Parse {
    kGreedy,   // take the best match at each position
    kLazy,     // try the next position before taking a match
    kOptimal,  // the cheapest path through every match found
};

struct LevelSettings {
    uint32_t searchDepth;  // candidates examined per position: chain links or tree nodes
    uint32_t niceLength;   // a match this long is taken without looking further
    Parse parse;
};

// Deeper searches find better matches, but each step is a cache miss in a window of megabytes.
const LevelSettings kLevels[9] = {
    {4, 16, Parse::kGreedy},  {8, 32, Parse::kGreedy},  {8, 64, Parse::kLazy},
    {12, 64, Parse::kLazy},   {16, 128, Parse::kLazy},  {24, 128, Parse::kLazy},
    {16, 64, Parse::kOptimal}, {32, 128, Parse::kOptimal}, {64, 256, Parse::kOptimal},
};

struct Match {
    uint32_t position;
    uint32_t length;
    uint32_t distance;
    uint32_t bits;  // as priced by the parser
};

uint32_t FloorLog2(uint32_t value) { return 31 - (uint32_t)__builtin_clz(value); }

uint32_t GammaBits(uint32_t value) { return 2 * FloorLog2(value); }

uint32_t LongDistanceBits(uint32_t distance, uint32_t width) {
    return GammaBits((distance >> width) + 3) + width;
}

enum class MatchForm { kRepeat, kShort, kLong };

// 01, gamma(2), gamma(length).
uint32_t RepeatBits(uint32_t length) { return 4 + GammaBits(length); }

// A repeat of the last distance is always the cheapest form; the short form covers what it can.
MatchForm FormOf(uint32_t distance, uint32_t length, uint32_t lastDistance) {
    if (distance == lastDistance) return MatchForm::kRepeat;
    if (distance <= kShortMatchLargestDistance && length <= kShortMatchLargestLength) return MatchForm::kShort;
    return MatchForm::kLong;
}

uint32_t MatchBits(uint32_t distance, uint32_t length, uint32_t lastDistance, uint32_t distanceWidth) {
    switch (FormOf(distance, length, lastDistance)) {
        case MatchForm::kRepeat:
            return RepeatBits(length);
        case MatchForm::kShort:
            return kShortMatchBits;
        case MatchForm::kLong:
            break;
    }
    const uint32_t bonus = JcLengthBonus(distance);
    if (length < bonus + 2) return kUnusable;
    return 2 + LongDistanceBits(distance, distanceWidth) + GammaBits(length - bonus);
}

// The 4-bit value of the 7-bit code that gives the byte at `position`: 1 for a zero byte, 2 to 15
// for a copy from distance 1 to 14. 0 when neither applies.
uint32_t SingleByteCode(const uint8_t* data, uint32_t position) {
    const uint8_t byte = data[position];
    if (byte == 0) return 1;
    const uint32_t reach = std::min(position, kNearestCopyLargestDistance);
    for (uint32_t distance = 1; distance <= reach; ++distance) {
        if (data[position - distance] == byte) return distance + 1;
    }
    return 0;
}

// What the byte at `position` costs on its own, when `literalBits` is the price of a literal.
uint32_t ByteBits(const uint8_t* data, uint32_t position, uint32_t literalBits) {
    return SingleByteCode(data, position) != 0 ? kSingleByteBits : literalBits;
}

uint32_t Load32(const uint8_t* bytes) {
    uint32_t value;
    memcpy(&value, bytes, 4);
    return value;
}

uint32_t CeilLog2(uint32_t value) { return value <= 1 ? 0 : FloorLog2(value - 1) + 1; }

// Passes the parser's progress on in steps, so that a large entry shows it moving without a call
// per position.
class JcProgressReporter {
public:
    explicit JcProgressReporter(const JcProgress& report) : report_(report) {}

    void Reach(uint32_t position) {
        if (position < next_ || !report_) return;
        report_(position);
        next_ = position + kStep;
    }

private:
    static const uint32_t kStep = 1u << 20;
    const JcProgress& report_;
    uint32_t next_ = kStep;
};

// A quick scan of the data for what matching would save, which stops as soon as the saving is worth
// a parse. Data that it finds hardly shortens (compressed or encrypted files, whose parse costs the
// most time for nothing) is stored as raw runs around the long repeats that the scan found. The
// scan takes the nearest earlier 4 bytes alike from a table of every position, and a match that
// may lie megabytes back from a table of about one position in 8: those with three zero bits in
// the middle of their hash, so that both copies of a repeat are among them. Each match is priced
// in the bits of its code. Bytes that only the 7-bit codes would shorten save less than the runs
// they break up.
class IncompressibleScan {
public:
    // Whether the data saves less than a bit in 128; `repeats` are then its repeats of
    // kShortestRepeat bytes or more, in order and apart.
    static bool Run(const uint8_t* data, uint32_t size, std::vector<Match>& repeats) {
        if (size < kSmallest) return false;
        const uint32_t nearBits = std::clamp(CeilLog2(size) - 2, 12u, 16u);
        const uint32_t farBits = std::clamp(CeilLog2(size) - 3, 12u, 21u);
        std::vector<Entry> near(size_t(1) << nearBits, Entry{kNoPosition, 0});
        std::vector<Entry> far(size_t(1) << farBits, Entry{kNoPosition, 0});
        const uint64_t enough = (uint64_t)size * 8 / 128;
        uint64_t saving = 0;
        uint32_t taken = 0;  // the end of the last repeat
        for (uint32_t position = 0; position + 4 <= size;) {
            // The far table is megabytes large: its slot is fetched well before it is needed.
            if (position + kPrefetchDistance + 4 <= size) {
                const uint32_t ahead = Load32(data + position + kPrefetchDistance) * 0x9E3779B1u;
                if ((ahead >> 8 & kSampleMask) == 0) __builtin_prefetch(&far[ahead >> (32 - farBits)], 1);
            }
            const uint32_t key = Load32(data + position);
            const uint32_t hash = key * 0x9E3779B1u;
            uint32_t length = 0, distance = 0;
            auto consider = [&](Entry& slot) {
                const Entry earlier = slot;
                slot = {position, key};
                if (earlier.position == kNoPosition || earlier.key != key) return;
                const uint32_t found = JcMatchLength(data, position, earlier.position, size - position);
                if (found > length) {
                    length = found;
                    distance = position - earlier.position;
                }
            };
            consider(near[hash >> (32 - nearBits)]);
            if ((hash >> 8 & kSampleMask) == 0) consider(far[hash >> (32 - farBits)]);
            if (length != 0) {
                uint32_t start = position;
                while (start > taken && start - distance > 0 && data[start - 1] == data[start - 1 - distance]) --start;
                length += position - start;
                const uint32_t bits = MatchBits(distance, length, 0, kStartDistanceWidth);
                if (bits < length * 8) {
                    saving += length * 8 - bits;
                    if (saving >= enough) return false;
                    if (length >= kShortestRepeat) {
                        repeats.push_back({start, length, distance, bits});
                        taken = start + length;
                    }
                    position = start + length;
                    continue;
                }
            }
            ++position;
        }
        return true;
    }

private:
    // A position with its 4 bytes, so that a slot whose bytes differ costs no read far back in the data.
    struct Entry {
        uint32_t position;
        uint32_t key;
    };

    static const uint32_t kSmallest = 16 * 1024;
    static const uint32_t kSampleMask = 7;
    static const uint32_t kPrefetchDistance = 64;
    static const uint32_t kShortestRepeat = 32;
};

class Parser {
public:
    // `literalBits` is what a literal costs where no 7-bit code applies.
    Parser(const uint8_t* data, uint32_t size, const LevelSettings& settings, uint32_t literalBits)
        : data_(data), size_(size), settings_(settings), literalBits_(literalBits) {
        const uint32_t sizeBits = CeilLog2(size);
        hash2Bits_ = std::clamp(sizeBits, 8u, 16u);
        hash3Bits_ = std::clamp(sizeBits, 8u, 16u);
        hash4Bits_ = std::clamp(sizeBits, 8u, 16u);
        chainHashBits_ = std::clamp(sizeBits, 8u, 20u);
        const uint32_t windowBits = std::clamp(sizeBits, 1u, 24u);
        windowMask_ = (1u << windowBits) - 1;
        head2_.assign(size_t(1) << hash2Bits_, kNoPosition);
        head3_.assign(size_t(1) << hash3Bits_, kNoPosition);
        head4_.assign(size_t(1) << hash4Bits_, kNoPosition);
        chainHead_.assign(size_t(1) << chainHashBits_, kNoPosition);
        chain_.resize(size_t(windowMask_) + 1);
        if (size_ > 0) current_ = Search(0, lastDistance_);
    }

    // Parses on from where the last call stopped to `end` or a little past it, where the last
    // match ends; appends the matches and returns where it stopped.
    uint32_t Run(uint32_t end, std::vector<Match>& matches, JcProgressReporter& progress) {
        while (position_ < end) {
            progress.Reach(position_);
            if (current_.length == 0) {
                if (++position_ < size_) current_ = Search(position_, lastDistance_);
                continue;
            }
            if (settings_.parse == Parse::kLazy && current_.length < settings_.niceLength && position_ + 1 < size_) {
                const Candidate next = Search(position_ + 1, lastDistance_);
                if (next.length != 0 && PrefersLater(position_, current_, next)) {
                    ++position_;
                    current_ = next;
                    continue;
                }
            }
            matches.push_back({position_, current_.length, current_.distance, current_.bits});
            lastDistance_ = current_.distance;
            position_ += current_.length;
            if (position_ < size_) current_ = Search(position_, lastDistance_);
        }
        return position_;
    }

private:
    struct Candidate {
        uint32_t distance = 0;
        uint32_t length = 0;  // 0: no match worth its bits
        uint32_t bits = 0;
    };

    uint32_t Hash(uint32_t value, uint32_t bits) const { return (value * 0x9E3779B1u) >> (32 - bits); }
    uint32_t Hash2(uint32_t position) const { return Hash(data_[position] | data_[position + 1] << 8, hash2Bits_); }
    uint32_t Hash3(uint32_t position) const {
        return Hash(data_[position] | data_[position + 1] << 8 | data_[position + 2] << 16, hash3Bits_);
    }
    uint32_t Hash4(uint32_t position) const { return Hash(Load32(data_ + position), hash4Bits_); }
    uint32_t ChainHash(uint32_t position) const {
        const uint64_t key = Load32(data_ + position) | (uint64_t)data_[position + 4] << 32;
        return (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> (64 - chainHashBits_));
    }

    // Only positions that still have the bytes for a key are entered under it.
    void Insert(uint32_t position) {
        const uint32_t remaining = size_ - position;
        if (remaining >= 2) head2_[Hash2(position)] = position;
        if (remaining >= 3) head3_[Hash3(position)] = position;
        if (remaining >= 4) head4_[Hash4(position)] = position;
        if (remaining >= kChainKeyLength) {
            uint32_t& head = chainHead_[ChainHash(position)];
            chain_[position & windowMask_] = head;
            head = position;
        }
    }

    // The match at `position` that saves the most bits over sending its bytes as literals. Enters
    // every position up to and including `position` into the tables.
    Candidate Search(uint32_t position, uint32_t lastDistance) {
        while (inserted_ < position) Insert(inserted_++);
        Candidate best;
        const uint32_t limit = size_ - position;
        uint32_t longest = 1;  // the chain only examines candidates longer than any seen so far
        int64_t bestSaving = 0;
        auto consider = [&](uint32_t distance, uint32_t length) {
            longest = std::max(longest, length);
            // Priced at the starting distance width: the widths are chosen once the matches are known.
            const uint32_t bits = MatchBits(distance, length, lastDistance, kStartDistanceWidth);
            if (bits >= kUnusable) return;
            const int64_t saving = (int64_t)length * literalBits_ - bits;
            if (saving > bestSaving) {
                bestSaving = saving;
                best = {distance, length, bits};
            }
        };
        if (limit >= 2) {
            if (lastDistance <= position) {
                const uint32_t length = JcMatchLength(data_, position, position - lastDistance, limit);
                if (length >= 2) consider(lastDistance, length);
            }
            // The nearest matches shorter than the chain key, where they can still be sent.
            auto considerNearest = [&](const std::vector<uint32_t>& heads, uint32_t hash, uint32_t keyLength,
                                       uint32_t largestDistance) {
                const uint32_t earlier = heads[hash];
                if (earlier == kNoPosition || position - earlier > largestDistance) return;
                const uint32_t length = JcMatchLength(data_, position, earlier, limit);
                if (length >= keyLength) consider(position - earlier, length);
            };
            considerNearest(head2_, Hash2(position), 2, kTwoByteMatchLargestDistance);
            if (limit >= 3) considerNearest(head3_, Hash3(position), 3, kThreeByteMatchLargestDistance);
            if (limit >= 4) considerNearest(head4_, Hash4(position), 4, kFourByteMatchLargestDistance);
            if (limit >= kChainKeyLength) SearchChain(position, limit, longest, consider);
        }
        Insert(inserted_++);
        return best;
    }

    template <typename Consider>
    void SearchChain(uint32_t position, uint32_t limit, uint32_t longest, Consider& consider) const {
        uint32_t earlier = chainHead_[ChainHash(position)];
        for (uint32_t steps = settings_.searchDepth; steps > 0 && earlier != kNoPosition; --steps) {
            if (longest >= settings_.niceLength || longest == limit) return;
            if (position - earlier > windowMask_) return;
            // Fetched first so that its cache miss overlaps the one on the data.
            const uint32_t next = chain_[earlier & windowMask_];
            // Checking the byte that would make it longer first rejects most candidates at once.
            if (data_[earlier + longest] == data_[position + longest]) {
                const uint32_t length = JcMatchLength(data_, position, earlier, limit);
                if (length > longest) {
                    consider(position - earlier, length);
                    longest = length;
                }
            }
            if (next >= earlier) return;  // the slot was reused: the chain ends here
            earlier = next;
        }
    }

    // Whether a literal at `position` followed by `next` beats taking `current` now. Both paths are
    // priced up to the same end, the shorter one filled with literals.
    bool PrefersLater(uint32_t position, const Candidate& current, const Candidate& next) const {
        const uint64_t currentEnd = (uint64_t)position + current.length;
        const uint64_t nextEnd = (uint64_t)position + 1 + next.length;
        const uint64_t currentBits = current.bits + (nextEnd > currentEnd ? (nextEnd - currentEnd) * literalBits_ : 0);
        const uint64_t nextBits =
            ByteBits(data_, position, literalBits_) + next.bits +
            (currentEnd > nextEnd ? (currentEnd - nextEnd) * literalBits_ : 0);
        return nextBits < currentBits;
    }

    const uint8_t* data_;
    uint32_t size_;
    LevelSettings settings_;
    uint32_t literalBits_;
    uint32_t hash2Bits_;
    uint32_t hash3Bits_;
    uint32_t hash4Bits_;
    uint32_t chainHashBits_;
    uint32_t windowMask_;
    uint32_t inserted_ = 0;  // positions below this are in the tables
    std::vector<uint32_t> head2_;
    std::vector<uint32_t> head3_;
    std::vector<uint32_t> head4_;
    std::vector<uint32_t> chainHead_;
    std::vector<uint32_t> chain_;  // earlier position with the same chain hash, by position in the window
    uint32_t position_ = 0;  // where the parse goes on
    uint32_t lastDistance_ = 1;
    Candidate current_;  // the match found at position_
};

// Finds the cheapest way through a stretch of the block: every position is reached at the lowest
// price over a byte on its own, a repeat of the last distance and every length of every match the
// tree finds. The last distance is the one in effect on the cheapest path to a position. A stretch
// ends where no priced path crosses, after kChunkLength positions, or before a match of the nice
// length, which is taken as it is.
class OptimalParser {
public:
    // `literalBits` is what a literal costs where no 7-bit code applies.
    OptimalParser(const uint8_t* data, uint32_t size, const LevelSettings& settings, uint32_t literalBits)
        : data_(data),
          size_(size),
          niceLength_(settings.niceLength),
          literalBits_(literalBits),
          finder_(data, size, settings.searchDepth, settings.niceLength),
          // No path goes past the end of the data: small blocks need no steps beyond it.
          steps_(std::min<size_t>(kChunkLength + 2 * settings.niceLength + 1, (size_t)size + 1)) {}

    // Parses on from where the last call stopped to `end` or a little past it, where the last
    // stretch ends; appends the matches and returns where it stopped.
    uint32_t Run(uint32_t end, std::vector<Match>& matches, JcProgressReporter& progress) {
        while (position_ < end) {
            progress.Reach(position_);
            position_ = ParseChunk(position_, lastDistance_, matches);
        }
        return position_;
    }

private:
    static const uint32_t kChunkLength = 4096;
    // The bits per width fade by this shift at every long match: about the last 16 count.
    static const uint32_t kWidthMemoryShift = 4;

    // The cheapest known way to reach a position of the stretch.
    struct Step {
        uint32_t cost;
        uint32_t length;  // of the match that arrives here; 0 for a byte on its own
        uint32_t distance;
        uint32_t lastDistance;  // in effect once here
        uint32_t tail;  // when not 0: the match is followed by a byte and a repeat this long
    };

    // Parses from `start`, appends the matches and returns where the next stretch starts.
    uint32_t ParseChunk(uint32_t start, uint32_t& lastDistance, std::vector<Match>& matches) {
        steps_[0] = {0, 0, 0, lastDistance, 0};
        uint32_t reached = 0;  // the steps beyond this one are not set yet
        auto relax = [&](uint32_t from, uint32_t length, uint32_t distance, uint32_t bits, uint32_t tail = 0) {
            const uint32_t to = from + std::max(length, 1u) + (tail != 0 ? tail + 1 : 0);
            for (; reached < to; ++reached) steps_[reached + 1].cost = UINT32_MAX;
            const Step& origin = steps_[from];
            if (origin.cost + bits < steps_[to].cost) {
                steps_[to] = {origin.cost + bits, length, distance, length != 0 ? distance : origin.lastDistance, tail};
            }
        };
        uint32_t i = 0;
        for (; start + i < size_ && i < kChunkLength && (i == 0 || i < reached); ++i) {
            const uint32_t position = start + i;
            finder_.Find(position, candidates_);
            const uint32_t limit = size_ - position;
            const uint32_t last = steps_[i].lastDistance;
            const uint32_t repeatLength =
                last <= position ? JcMatchLength(data_, position, position - last, std::min(limit, niceLength_)) : 0;
            if (repeatLength == niceLength_ || (!candidates_.empty() && candidates_.back().length >= niceLength_)) {
                TraceBack(start, i, matches);
                return TakeLongMatch(position, repeatLength, last, lastDistance, matches);
            }
            relax(i, 0, 0, ByteBits(data_, position, literalBits_));
            for (uint32_t length = 2; length <= repeatLength; ++length) relax(i, length, last, RepeatBits(length));
            // Where the repeat reaches, it is cheaper than any other match.
            uint32_t covered = std::max(repeatLength, 1u);
            for (const JcMatchCandidate& candidate : candidates_) {
                uint32_t bits = kUnusable;
                for (uint32_t length = covered + 1; length <= candidate.length; ++length) {
                    bits = MatchBits(candidate.distance, length, last, pricingWidth_);
                    if (bits < kUnusable) relax(i, length, candidate.distance, bits);
                }
                covered = std::max(covered, candidate.length);
                if (bits < kUnusable) RelaxTail(i, position, candidate, bits, relax);
            }
        }
        lastDistance = steps_[i].lastDistance;
        TraceBack(start, i, matches);
        return start + i;
    }

    // A match followed by a byte and a repeat of its distance: the repeat is only priced where the
    // cheapest path keeps that distance, which another match may have won over.
    template <typename Relax>
    void RelaxTail(uint32_t i, uint32_t position, const JcMatchCandidate& candidate, uint32_t bits, Relax& relax) {
        const uint32_t after = position + candidate.length + 1;
        if (after + 2 > size_) return;
        const uint32_t tail =
            JcMatchLength(data_, after, after - candidate.distance, std::min(size_ - after, niceLength_));
        if (tail < 2) return;
        relax(i, candidate.length, candidate.distance,
              bits + ByteBits(data_, after - 1, literalBits_) + RepeatBits(tail), tail);
    }

    // Appends the matches on the cheapest path to step `end`.
    void TraceBack(uint32_t start, uint32_t end, std::vector<Match>& matches) {
        const size_t first = matches.size();
        for (uint32_t i = end; i > 0;) {
            const Step& step = steps_[i];
            if (step.length == 0) {
                --i;
                continue;
            }
            uint32_t bits = step.cost;
            if (step.tail != 0) {
                i -= step.tail;
                const uint32_t tailBits = RepeatBits(step.tail);
                matches.push_back({start + i, step.tail, step.distance, tailBits});
                --i;
                bits -= tailBits + ByteBits(data_, start + i, literalBits_);
            }
            i -= step.length;
            matches.push_back({start + i, step.length, step.distance, bits - steps_[i].cost});
            NoteDistance(step.distance, step.length, steps_[i].lastDistance);
        }
        std::reverse(matches.begin() + first, matches.end());
    }

    // Takes the repeat or the longest match found at `position`, whichever saves more, and enters
    // the positions that it covers into the tree. Returns where it ends.
    uint32_t TakeLongMatch(uint32_t position, uint32_t repeatLength, uint32_t last, uint32_t& lastDistance,
                           std::vector<Match>& matches) {
        const uint32_t limit = size_ - position;
        Match best = {position, 0, 0, 0};
        int64_t bestSaving = INT64_MIN;
        auto consider = [&](uint32_t length, uint32_t distance) {
            const uint32_t bits = MatchBits(distance, length, last, pricingWidth_);
            const int64_t saving = (int64_t)length * literalBits_ - bits;
            if (bits < kUnusable && saving > bestSaving) {
                bestSaving = saving;
                best = {position, length, distance, bits};
            }
        };
        if (repeatLength == niceLength_) consider(JcMatchLength(data_, position, position - last, limit), last);
        if (!candidates_.empty()) consider(candidates_.back().length, candidates_.back().distance);
        matches.push_back(best);
        NoteDistance(best.distance, best.length, last);
        lastDistance = best.distance;
        for (uint32_t skipped = position + 1; skipped < position + best.length; ++skipped) finder_.Skip(skipped);
        return position + best.length;
    }

    // Long matches are priced at the distance width that would have suited the recent ones best, a
    // guess at what the widths chosen for the whole block will be.
    void NoteDistance(uint32_t distance, uint32_t length, uint32_t lastDistance) {
        if (FormOf(distance, length, lastDistance) != MatchForm::kLong) return;
        uint32_t best = pricingWidth_;
        for (uint32_t width = 1; width <= kLargestDistanceWidth; ++width) {
            widthCost_[width] += LongDistanceBits(distance, width) * 256 - (widthCost_[width] >> kWidthMemoryShift);
            if (widthCost_[width] < widthCost_[best]) best = width;
        }
        pricingWidth_ = best;
    }

    const uint8_t* data_;
    uint32_t size_;
    uint32_t niceLength_;
    uint32_t literalBits_;
    JcMatchFinder finder_;
    std::vector<Step> steps_;
    std::vector<JcMatchCandidate> candidates_;
    uint64_t widthCost_[kLargestDistanceWidth + 1] = {};  // in 1/256 bits, faded
    uint32_t pricingWidth_ = kStartDistanceWidth;
    uint32_t position_ = 0;  // where the parse goes on
    uint32_t lastDistance_ = 1;
};

// Literal states: the width has not been set yet, width 8, or width 7 with a base. The bases are
// 0, 32, ..., 224 for text and binary stretches alike, plus the one that suits the block best.
const uint32_t kLiteralUnset = 0;
const uint32_t kLiteralWide = 1;
const uint32_t kFirstNarrowState = 2;
const uint32_t kLiteralStates = 11;

class LiteralStates {
public:
    LiteralStates(const uint8_t* data, uint32_t size) {
        for (uint32_t state = kFirstNarrowState; state + 1 < kLiteralStates; ++state) {
            bases_[state] = (state - kFirstNarrowState) * 32;
        }
        ChooseBlockBase(data, size);
    }

    uint32_t Base(uint32_t state) const { return bases_[state]; }

    // What a literal costs when the block is taken as a whole: 8 bits when one 7-bit range holds all
    // its bytes but zero (which has a code of its own), else 9.
    uint32_t TypicalLiteralBits() const { return allNarrow_ ? 8 : 9; }

    uint32_t LiteralBits(uint32_t state, uint8_t byte) const {
        if (state == kLiteralUnset) return kUnusable;
        if (state == kLiteralWide) return 9;
        return ((byte - bases_[state]) & 0xFF) < 128 ? 8 : kUnusable;
    }

    // The literal-width code: 001 0000 0, the width bit, and the base for width 7.
    static uint32_t SwitchBits(uint32_t state) { return state == kLiteralWide ? 9 : 17; }

private:
    // The last state gets the base whose 128 values cover the most bytes other than zero.
    void ChooseBlockBase(const uint8_t* data, uint32_t size) {
        uint64_t counts[256] = {};
        for (uint32_t i = 0; i < size; ++i) ++counts[data[i]];
        counts[0] = 0;
        uint64_t total = 0;
        for (uint64_t count : counts) total += count;
        uint64_t covered = 0;
        for (uint32_t byte = 0; byte < 128; ++byte) covered += counts[byte];
        uint64_t bestCovered = covered;
        uint32_t best = 0;
        for (uint32_t base = 1; base < 256; ++base) {
            covered += counts[(base + 127) & 0xFF] - counts[base - 1];
            if (covered > bestCovered) {
                bestCovered = covered;
                best = base;
            }
        }
        bases_[kLiteralStates - 1] = best;
        allNarrow_ = bestCovered == total;
    }

    uint32_t bases_[kLiteralStates] = {};
    bool allNarrow_ = false;
};

// 001 0000 1, the bytes, and the continue bit; a run that follows another right away shares its
// first eight bits.
const uint32_t kLiteralRunBits = 8 + 8 * kLiteralRunLength + 1;
const uint32_t kChainedLiteralRunBits = 8 * kLiteralRunLength + 1;

// Where the code stream does something other than send a byte on its own.
struct CodeEvent {
    enum Kind : uint32_t { kLiteralState, kLiteralRun, kMatch };
    uint32_t position;
    Kind kind;
    uint32_t value;  // the literal state to set, or the index of the match
};

// Chooses, over every literal state at every position, the cheapest way to send the bytes from
// `from` to `to`, starting in `startState`: each byte as a literal or one of the 7-bit codes, runs
// of 256 raw bytes, and the parser's matches, which all lie in that stretch. A short match may be
// dropped for literals: in incompressible data one that breaks up a run costs more than it saves.
// Longer matches always stay, and the positions inside them are skipped.
std::vector<CodeEvent> PlanCodes(const uint8_t* data, uint32_t from, uint32_t to, const std::vector<Match>& matches,
                                 const LiteralStates& states, uint32_t startState) {
    enum Arrival : uint32_t { kByte = 0, kSwitch = 1, kRun = 2, kMatchEnd = 3 };
    const uint32_t kArrivalBits = 2;
    const uint32_t kPreviousBestShift = kArrivalBits * kLiteralStates;
    const uint32_t kAllByMatch = (1u << kPreviousBestShift) - 1;
    const uint32_t kLongestDroppableMatch = 32;

    uint64_t cost[kLiteralStates];
    std::fill(cost, cost + kLiteralStates, kUnreachable);
    cost[startState] = 0;
    uint32_t cheapest = startState;
    // Costs of runs in progress, indexed by the position where they end, modulo the run length.
    // Only runs that start at or after the barrier, the end of the last match kept for sure, count.
    std::vector<uint64_t> runArrivals(kLiteralRunLength * kLiteralStates, kUnreachable);
    uint32_t runBarrier = from;
    // Costs of reaching the current position by a run, from which another run costs eight bits less.
    uint64_t runArrived[kLiteralStates];
    std::fill(runArrived, runArrived + kLiteralStates, kUnreachable);
    // Matches never overlap, so at most one droppable match is in progress.
    uint64_t matchArrivals[kLiteralStates];
    uint32_t matchEnd = kNoPosition;
    size_t nextMatch = 0;
    // Per step, a byte or a match that always stays: how each state was reached after it and which
    // state was cheapest before.
    std::vector<uint32_t> arrivals;
    arrivals.reserve(to - from);

    for (uint32_t position = from; position < to; ++position) {
        if (nextMatch < matches.size() && matches[nextMatch].position == position) {
            const Match& match = matches[nextMatch++];
            if (match.length > kLongestDroppableMatch) {
                for (uint64_t& stateCost : cost) stateCost = std::min(stateCost + match.bits, kUnreachable);
                position += match.length - 1;
                arrivals.push_back(kAllByMatch);
                runBarrier = position + 1;
                std::fill(runArrived, runArrived + kLiteralStates, kUnreachable);
                continue;
            }
            matchEnd = position + match.length;
            for (uint32_t state = 0; state < kLiteralStates; ++state) matchArrivals[state] = cost[state] + match.bits;
        }
        if (to - position >= kLiteralRunLength) {
            uint64_t* leavingRuns = &runArrivals[(position % kLiteralRunLength) * kLiteralStates];
            for (uint32_t state = 0; state < kLiteralStates; ++state) {
                leavingRuns[state] =
                    std::min(cost[state] + kLiteralRunBits, runArrived[state] + kChainedLiteralRunBits);
            }
        }
        const uint8_t byte = data[position];
        const bool single = SingleByteCode(data, position) != 0;
        const uint32_t previousBest = cheapest;
        const bool runArrives = position + 1 >= runBarrier + kLiteralRunLength;
        const uint64_t* arrivingRuns = &runArrivals[((position + 1) % kLiteralRunLength) * kLiteralStates];
        const bool matchArrives = matchEnd == position + 1;
        uint64_t next[kLiteralStates];
        uint64_t cheapestCost = kUnreachable + 1;
        uint32_t arrival = previousBest << kPreviousBestShift;
        for (uint32_t state = 0; state < kLiteralStates; ++state) {
            uint64_t best = cost[state] + (single ? kSingleByteBits : states.LiteralBits(state, byte));
            uint32_t how = kByte;
            if (!single && state != kLiteralUnset) {
                const uint64_t switched =
                    cost[previousBest] + LiteralStates::SwitchBits(state) + states.LiteralBits(state, byte);
                if (switched < best) {
                    best = switched;
                    how = kSwitch;
                }
            }
            if (runArrives && arrivingRuns[state] < best) {
                best = arrivingRuns[state];
                how = kRun;
            }
            if (matchArrives && matchArrivals[state] < best) {
                best = matchArrivals[state];
                how = kMatchEnd;
            }
            next[state] = std::min(best, kUnreachable);
            if (next[state] < cheapestCost) {
                cheapestCost = next[state];
                cheapest = state;
            }
            arrival |= how << (kArrivalBits * state);
            runArrived[state] = runArrives ? arrivingRuns[state] : kUnreachable;
        }
        std::copy(next, next + kLiteralStates, cost);
        arrivals.push_back(arrival);
    }

    // Back from the end: a byte, a run and a match that may be dropped take a step per byte, a
    // match that always stays one step.
    std::vector<CodeEvent> events;
    uint32_t state = cheapest;
    size_t matchesBefore = matches.size();
    size_t step = arrivals.size();
    for (uint32_t end = to; end > from;) {
        const uint32_t arrival = arrivals[step - 1];
        switch ((arrival >> (kArrivalBits * state)) & 3) {
            case kByte:
                --end;
                --step;
                break;
            case kSwitch:
                --end;
                --step;
                events.push_back({end, CodeEvent::kLiteralState, state});
                state = arrival >> kPreviousBestShift;
                break;
            case kRun:
                end -= kLiteralRunLength;
                step -= kLiteralRunLength;
                events.push_back({end, CodeEvent::kLiteralRun, 0});
                break;
            case kMatchEnd: {
                // The match that ends here is the last one that starts before.
                while (matches[matchesBefore - 1].position >= end) --matchesBefore;
                const Match& match = matches[--matchesBefore];
                step -= match.length > kLongestDroppableMatch ? 1 : match.length;
                end = match.position;
                events.push_back({end, CodeEvent::kMatch, (uint32_t)matchesBefore});
                break;
            }
        }
    }
    std::reverse(events.begin(), events.end());
    return events;
}

// The width code: 000, distance 0, a selector n of 1 or 2, and the width in n + 3 bits.
uint32_t DistanceWidthSelector(uint32_t width) { return width < 16 ? 1 : 2; }
uint32_t DistanceWidthSwitchBits(uint32_t width) { return 12 + DistanceWidthSelector(width) + 3; }

// The distance width in effect at each long match, chosen for the fewest bits over `matches`, when
// `startWidth` and `lastDistance` are in effect before them.
std::vector<uint8_t> PlanDistanceWidths(const std::vector<Match>& matches, uint32_t startWidth, uint32_t lastDistance) {
    std::vector<uint32_t> distances;
    for (const Match& match : matches) {
        if (FormOf(match.distance, match.length, lastDistance) == MatchForm::kLong) distances.push_back(match.distance);
        lastDistance = match.distance;
    }

    // Index = width; width 0 cannot be sent.
    uint64_t cost[kLargestDistanceWidth + 1];
    std::fill(cost, cost + kLargestDistanceWidth + 1, kUnreachable);
    cost[startWidth] = 0;
    uint32_t cheapest = startWidth;
    std::vector<uint32_t> switchedTo(distances.size());  // bit w: width w was set before this match
    std::vector<uint8_t> previousBest(distances.size());
    for (size_t i = 0; i < distances.size(); ++i) {
        const uint32_t best = cheapest;
        previousBest[i] = (uint8_t)best;
        uint64_t next[kLargestDistanceWidth + 1];
        next[0] = kUnreachable;
        uint64_t cheapestCost = kUnreachable + 1;
        for (uint32_t width = 1; width <= kLargestDistanceWidth; ++width) {
            uint64_t reached = cost[width];
            const uint64_t switched = cost[best] + DistanceWidthSwitchBits(width);
            if (switched < reached) {
                reached = switched;
                switchedTo[i] |= 1u << width;
            }
            next[width] = std::min(reached + LongDistanceBits(distances[i], width), kUnreachable);
            if (next[width] < cheapestCost) {
                cheapestCost = next[width];
                cheapest = width;
            }
        }
        std::copy(next, next + kLargestDistanceWidth + 1, cost);
    }

    std::vector<uint8_t> widths(distances.size());
    uint32_t width = cheapest;
    for (size_t i = distances.size(); i-- > 0;) {
        widths[i] = (uint8_t)width;
        if (switchedTo[i] >> width & 1) width = previousBest[i];
    }
    return widths;
}

// Appends bits most significant first, in 32-bit little-endian words.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Put(uint32_t value, uint32_t count) {
        pending_ = pending_ << count | (value & (uint32_t)((1ull << count) - 1));
        pendingCount_ += count;
        if (pendingCount_ >= 32) {
            pendingCount_ -= 32;
            PutWord((uint32_t)(pending_ >> pendingCount_));
        }
    }

    // The bits below the leading 1, each followed by a continue bit.
    void PutGamma(uint32_t value) {
        for (uint32_t bit = FloorLog2(value); bit-- > 0;) {
            Put(value >> bit & 1, 1);
            Put(bit > 0, 1);
        }
    }

    // The rest of the last word is zero.
    void Finish() {
        if (pendingCount_ > 0) PutWord((uint32_t)(pending_ << (32 - pendingCount_)));
        pendingCount_ = 0;
    }

private:
    void PutWord(uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) out_.push_back((uint8_t)(word >> shift));
    }

    std::vector<uint8_t>& out_;
    uint64_t pending_ = 0;
    uint32_t pendingCount_ = 0;
};

class CodeWriter {
public:
    CodeWriter(std::vector<uint8_t>& out, const LiteralStates& states) : bits_(out), states_(states) {}

    // `widths` holds the distance width for each long match to come, in order; it must last until
    // they are written.
    void UseWidths(const std::vector<uint8_t>& widths) { nextWidth_ = widths.begin(); }
    void PlanLiteralState(uint32_t state) { plannedLiteralState_ = state; }

    uint32_t LiteralState() const { return literalState_; }
    uint32_t DistanceWidth() const { return distanceWidth_; }
    uint32_t LastDistance() const { return lastDistance_; }

    // A byte on its own: a 7-bit code where one applies, else a literal in the planned state. A byte
    // that the planned state cannot send (it belonged to a match dropped after planning) goes out in
    // the current state or, failing that, at width 8.
    void Byte(const uint8_t* data, uint32_t position) {
        const uint32_t single = SingleByteCode(data, position);
        if (single != 0) {
            bits_.Put(1, 3);
            bits_.Put(single, 4);
            return;
        }
        const uint8_t byte = data[position];
        if (states_.LiteralBits(plannedLiteralState_, byte) < kUnusable) {
            SetLiteralState(plannedLiteralState_);
        } else if (states_.LiteralBits(literalState_, byte) >= kUnusable) {
            SetLiteralState(kLiteralWide);
        }
        bits_.Put(1, 1);
        bits_.Put(byte - states_.Base(literalState_), literalState_ == kLiteralWide ? 8 : 7);
    }
    void StartLiteralRuns() {
        bits_.Put(1, 3);
        bits_.Put(0, 4);
        bits_.Put(1, 1);
    }
    void LiteralRun(const uint8_t* bytes, bool another) {
        // Four bytes at a time, the first one highest.
        for (uint32_t i = 0; i < kLiteralRunLength; i += 4) bits_.Put(__builtin_bswap32(Load32(bytes + i)), 32);
        bits_.Put(another, 1);
    }
    void Match(uint32_t distance, uint32_t length) {
        switch (FormOf(distance, length, lastDistance_)) {
            case MatchForm::kRepeat:
                bits_.Put(1, 2);
                bits_.PutGamma(2);
                bits_.PutGamma(length);
                break;
            case MatchForm::kShort:
                bits_.Put(0, 3);
                bits_.Put(distance, 7);
                bits_.Put(length - 2, 2);
                break;
            case MatchForm::kLong:
                if (*nextWidth_ != distanceWidth_) {
                    distanceWidth_ = *nextWidth_;
                    const uint32_t selector = DistanceWidthSelector(distanceWidth_);
                    bits_.Put(0, 10);
                    bits_.Put(selector, 2);
                    bits_.Put(distanceWidth_, selector + 3);
                }
                bits_.Put(1, 2);
                bits_.PutGamma((distance >> distanceWidth_) + 3);
                bits_.Put(distance & ((1u << distanceWidth_) - 1), distanceWidth_);
                bits_.PutGamma(length - JcLengthBonus(distance));
                ++nextWidth_;
                break;
        }
        lastDistance_ = distance;
    }
    void End() {
        bits_.Put(0, 12);
        bits_.Finish();
    }

private:
    void SetLiteralState(uint32_t state) {
        if (state == literalState_) return;
        literalState_ = state;
        bits_.Put(1, 3);
        bits_.Put(0, 5);
        bits_.Put(state == kLiteralWide, 1);
        if (state != kLiteralWide) bits_.Put(states_.Base(state), 8);
    }

    BitWriter bits_;
    const LiteralStates& states_;
    uint32_t lastDistance_ = 1;
    uint32_t distanceWidth_ = kStartDistanceWidth;
    std::vector<uint8_t>::const_iterator nextWidth_;
    uint32_t literalState_ = kLiteralUnset;
    uint32_t plannedLiteralState_ = kLiteralUnset;
};

// The codes of data that does not compress: unbroken runs of 256 raw bytes between the repeats,
// the bytes short of a whole run at the literal width of 8 (or as 7-bit codes where those apply).
std::vector<CodeEvent> StoredCodes(uint32_t size, const std::vector<Match>& repeats) {
    std::vector<CodeEvent> events;
    uint32_t position = 0;
    bool wide = false;
    auto bytesUpTo = [&](uint32_t end) {
        for (; end - position >= kLiteralRunLength; position += kLiteralRunLength) {
            events.push_back({position, CodeEvent::kLiteralRun, 0});
        }
        if (position < end && !wide) {
            events.push_back({position, CodeEvent::kLiteralState, kLiteralWide});
            wide = true;
        }
    };
    for (uint32_t i = 0; i < repeats.size(); ++i) {
        bytesUpTo(repeats[i].position);
        events.push_back({repeats[i].position, CodeEvent::kMatch, i});
        position = repeats[i].position + repeats[i].length;
    }
    bytesUpTo(size);
    return events;
}

// The block's header: the unpacked size and the checksum of the bytes.
std::vector<uint8_t> BlockHeader(const uint8_t* data, uint32_t size, size_t expectedSize) {
    std::vector<uint8_t> block(kJcHeaderSize);
    block[0] = 'J';
    block[1] = 'C';
    StoreLe32(&block[2], size);
    StoreLe32(&block[6], JcChecksum(data, size));
    block.reserve(expectedSize);
    return block;
}

// The codes of the bytes from `from` to `to` as `events` plan them, with `matches` the matches
// among them in order.
void WriteCodes(CodeWriter& codes, const uint8_t* data, uint32_t from, uint32_t to,
                const std::vector<CodeEvent>& events, const std::vector<Match>& matches) {
    const std::vector<uint8_t> widths = PlanDistanceWidths(matches, codes.DistanceWidth(), codes.LastDistance());
    codes.UseWidths(widths);
    auto event = events.begin();
    auto match = matches.begin();
    for (uint32_t position = from; position < to;) {
        if (event == events.end() || event->position != position) {
            codes.Byte(data, position++);
            continue;
        }
        switch (event->kind) {
            case CodeEvent::kMatch:
                codes.Match(match->distance, match->length);
                position += match->length;
                ++match;
                ++event;
                break;
            case CodeEvent::kLiteralRun: {
                codes.StartLiteralRuns();
                bool another;
                do {
                    position += kLiteralRunLength;
                    ++event;
                    another = event != events.end() && event->position == position && event->kind == CodeEvent::kLiteralRun;
                    codes.LiteralRun(data + position - kLiteralRunLength, another);
                } while (another);
                break;
            }
            case CodeEvent::kLiteralState:
                codes.PlanLiteralState((event++)->value);
                codes.Byte(data, position++);
                break;
        }
    }
}

// The parse of a large block is planned and written a stretch of this many bytes at a time, so
// that what the planner keeps per byte stays bounded. Each stretch starts in the literal state,
// distance width and last distance that the one before left, so only a choice that pays across
// the border is lost.
const uint32_t kPlanStretch = 1u << 22;

}  // namespace

std::vector<uint8_t> JcCompress(const uint8_t* data, uint32_t size, int level, const JcProgress& progress) {
    const LevelSettings& settings = kLevels[std::clamp(level, 1, 9) - 1];
    const LiteralStates states(data, size);
    std::vector<Match> repeats;
    // Literals that all fit 7 bits take fewer than the 8 bits a byte of the runs.
    if (states.TypicalLiteralBits() > 8 && IncompressibleScan::Run(data, size, repeats)) {
        // A bit per run and the codes around them.
        std::vector<uint8_t> block = BlockHeader(data, size, kJcHeaderSize + size + size / 2048 + 64);
        CodeWriter codes(block, states);
        WriteCodes(codes, data, 0, size, StoredCodes(size, repeats), repeats);
        codes.End();
        if (progress) progress(size);
        return block;
    }
    JcProgressReporter reporter(progress);
    std::unique_ptr<Parser> parser;
    std::unique_ptr<OptimalParser> optimalParser;
    if (settings.parse == Parse::kOptimal)
        optimalParser.reset(new OptimalParser(data, size, settings, states.TypicalLiteralBits()));
    else
        parser.reset(new Parser(data, size, settings, states.TypicalLiteralBits()));

    std::vector<uint8_t> block = BlockHeader(data, size, kJcHeaderSize + size / 2 + 64);
    CodeWriter codes(block, states);
    std::vector<Match> found, matches;
    std::vector<CodeEvent> events;
    for (uint32_t from = 0; from < size;) {
        const uint32_t end = size - from > kPlanStretch ? from + kPlanStretch : size;
        found.clear();
        const uint32_t to = optimalParser ? optimalParser->Run(end, found, reporter) : parser->Run(end, found, reporter);
        events.clear();
        matches.clear();
        // A dropped match can take away the repeat distance that a later one relied on; that one
        // would then need the long form, which it may be too short for, and goes out as bytes as well.
        uint32_t lastDistance = codes.LastDistance();
        // Where the last stretch ended in another state than it planned (a byte of a dropped match), the
        // writer stays in the state this plan starts from.
        codes.PlanLiteralState(codes.LiteralState());
        for (const CodeEvent& event : PlanCodes(data, from, to, found, states, codes.LiteralState())) {
            if (event.kind == CodeEvent::kMatch) {
                const Match& match = found[event.value];
                if (MatchBits(match.distance, match.length, lastDistance, kStartDistanceWidth) >= kUnusable) continue;
                lastDistance = match.distance;
                matches.push_back(match);
            }
            events.push_back(event);
        }
        WriteCodes(codes, data, from, to, events, matches);
        from = to;
    }
    codes.End();
    if (progress) progress(size);
    return block;
}

void JcLengthenBlock(std::vector<uint8_t>& block) {
    // 000, distance 0, selector 1 and the width in four bits: sixteen bits, twice.
    const uint32_t setStartWidth = 1u << 4 | kStartDistanceWidth;
    uint8_t word[4];
    StoreLe32(word, setStartWidth << 16 | setStartWidth);
    block.insert(block.begin() + kJcHeaderSize, word, word + 4);
}
