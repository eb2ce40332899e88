#include "lzma_compress.h"

#include <lzma.h>

#include "base/bytes.h"
#include "package/jc_decompress.h"
#include "package/lzma_decompress.h"

std::vector<uint8_t> LzmaCompress(const uint8_t* data, uint32_t size, int level, bool x86,
                                  const std::function<void(uint32_t done)>& progress) {
    level = level < 1 ? 1 : level > 9 ? 9 : level;
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, (uint32_t)level)) return {};
    // No position context: in programs and text alike it made blocks 0.4 % shorter than the
    // preset's four (benchmark payloads).
    options.pb = 0;
    // A dictionary beyond the data only costs the encoder memory; the decoder refuses one beyond
    // its window.
    uint32_t fitting = LZMA_DICT_SIZE_MIN;
    while (fitting < size && fitting < kLzmaLargestDictionary) fitting <<= 1;
    if (options.dict_size > fitting) options.dict_size = fitting;
    lzma_filter filters[3];
    int count = 0;
    if (x86) filters[count++] = {LZMA_FILTER_X86, nullptr};
    filters[count++] = {LZMA_FILTER_LZMA1, &options};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};

    std::vector<uint8_t> block(kLzmaHeaderSize + size + size / 8 + 4096);
    block[0] = 'L';
    block[1] = 'Z';
    StoreLe32(&block[2], size);
    StoreLe32(&block[6], JcChecksum(data, size));
    block[10] = x86 ? kLzmaX86Filter : kLzmaNoFilter;
    block[11] = (uint8_t)(options.lc + 9 * (options.lp + 5 * options.pb));
    StoreLe32(&block[12], options.dict_size);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return {};
    stream.next_out = block.data() + kLzmaHeaderSize;
    stream.avail_out = block.size() - kLzmaHeaderSize;
    // The input a megabyte at a time, for the progress: the stream is the same however it is fed.
    const uint32_t kStep = 1u << 20;
    lzma_ret result = LZMA_OK;
    for (uint32_t done = 0; result == LZMA_OK && done < size;) {
        const uint32_t piece = size - done < kStep ? size - done : kStep;
        stream.next_in = data + done;
        stream.avail_in = piece;
        while (result == LZMA_OK && stream.avail_in != 0) result = lzma_code(&stream, LZMA_RUN);
        done += piece;
        if (progress) progress(done);
    }
    while (result == LZMA_OK) result = lzma_code(&stream, LZMA_FINISH);
    block.resize(kLzmaHeaderSize + stream.total_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) return {};
    return block;
}

std::vector<uint8_t> LzmaCompressBest(const uint8_t* data, uint32_t size, int level, bool program,
                                      const std::function<void(uint32_t done)>& progress) {
    if (!program) return LzmaCompress(data, size, level, false, progress);
    // Each way counts for half of the progress.
    const auto half = [&](uint32_t before) -> std::function<void(uint32_t)> {
        if (!progress) return {};
        return [&progress, before](uint32_t done) { progress(before + done / 2); };
    };
    std::vector<uint8_t> filtered = LzmaCompress(data, size, level, true, half(0));
    std::vector<uint8_t> plain = LzmaCompress(data, size, level, false, half(size / 2));
    if (progress) progress(size);
    if (filtered.empty() || plain.empty()) return {};
    return plain.size() < filtered.size() ? plain : filtered;
}

bool SuitsX86Filter(const uint8_t* data, uint32_t size) { return size >= 2 && data[0] == 'M' && data[1] == 'Z'; }
