// Measures JC and the LZMA blocks against the common general-purpose codecs on a directory of real
// files: packed size, encode speed and decode speed, once with every file packed on its own (as
// package entries are) and once with the whole corpus as a single buffer. Speeds are in megabytes
// of unpacked data per second; decode speed is the median of several passes over the same buffers.
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <stdint.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "jc_compress.h"
#include "lzma_compress.h"
#include "package/jc_decompress.h"
#include "package/lzma_decompress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each encoder returns the complete packed form; each decoder fills exactly `size` bytes at
// `destination` and returns false when the packed form is rejected.
struct Codec {
    // The name is also the lookup key: main finds "JC -9", "zlib -9", "LZMA -9" and "xz -9" by
    // exact string match, so renaming any of them makes main exit instead of printing the
    // comparison lines.
    const char* name;
    std::function<Bytes(const uint8_t* data, size_t size)> encode;
    std::function<bool(const Bytes& packed, uint8_t* destination, size_t size)> decode;
};

// Every failure exits with status 1; only a wrong argument count returns 2 from main.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "codec_bench: %s\n", message.c_str());
    std::exit(1);
}

// The cast to 32 bits cannot cut a size short, because LoadCorpus refuses any corpus over
// UINT32_MAX bytes and every piece lies inside it.
Bytes EncodeJc(const uint8_t* data, size_t size, int level) {
    return JcCompress(data, static_cast<uint32_t>(size), level);
}

std::vector<Codec> AllCodecs() {
    return {
        {"JC -9", [](const uint8_t* data, size_t size) { return EncodeJc(data, size, 9); },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             // A decode counts as accepted only when JcDecompress reports exactly `size` bytes; a
             // refusal or any other count is treated as a rejection.
             return JcDecompress(packed.data(), static_cast<uint32_t>(packed.size()), destination,
                                 static_cast<uint32_t>(size)) == size;
         }},
        {"JC -1", [](const uint8_t* data, size_t size) { return EncodeJc(data, size, 1); },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             return JcDecompress(packed.data(), static_cast<uint32_t>(packed.size()), destination,
                                 static_cast<uint32_t>(size)) == size;
         }},
        {"LZMA -9",
         [](const uint8_t* data, size_t size) {
             const uint32_t length = static_cast<uint32_t>(size);
             // Whether the x86 filter is requested is decided by SuitsX86Filter from the same
             // bytes being packed.
             Bytes packed = LzmaCompress(data, length, 9, SuitsX86Filter(data, length));
             // An empty result is taken as failure, so a rejected encode stops the run rather than
             // recording a zero size.
             if (packed.empty()) Fail("LzmaCompress failed");
             return packed;
         },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             return LzmaDecompress(packed.data(), static_cast<uint32_t>(packed.size()), destination,
                                   static_cast<uint32_t>(size)) == size;
         }},
        {"zlib -9",
         [](const uint8_t* data, size_t size) {
             // compressBound gives a worst-case capacity so compress2 always has room; packedSize
             // goes in as the capacity and comes back as the real length, which the resize then
             // keeps.
             uLongf packedSize = compressBound(size);
             Bytes packed(packedSize);
             if (compress2(packed.data(), &packedSize, data, size, 9) != Z_OK) Fail("compress2 failed");
             packed.resize(packedSize);
             return packed;
         },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             // `written` goes in as the room available and comes back as the bytes produced, so a
             // stream that inflates short is rejected even when zlib reports Z_OK.
             uLongf written = size;
             return uncompress(destination, &written, packed.data(), packed.size()) == Z_OK && written == size;
         }},
        {"lz4 HC -12",
         [](const uint8_t* data, size_t size) {
             // LZ4 works in int sizes; the buffer gets the worst-case bound, level 12 is
             // requested, and a result of zero or below is treated as failure.
             Bytes packed(LZ4_compressBound(static_cast<int>(size)));
             int packedSize = LZ4_compress_HC(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(packed.data()),
                                              static_cast<int>(size), static_cast<int>(packed.size()), 12);
             if (packedSize <= 0) Fail("LZ4_compress_HC failed");
             packed.resize(packedSize);
             return packed;
         },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             // LZ4_decompress_safe returns the bytes written or a negative value, so comparing
             // with `size` rejects errors and short outputs alike.
             return LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(destination),
                                        static_cast<int>(packed.size()), static_cast<int>(size)) == static_cast<int>(size);
         }},
        {"xz -9",
         [](const uint8_t* data, size_t size) {
             // The buffer gets the worst-case bound; preset 9, a CRC64 check and the default
             // allocator (nullptr) are passed, and packedSize starts at 0 because it is the write
             // position.
             Bytes packed(lzma_stream_buffer_bound(size));
             size_t packedSize = 0;
             if (lzma_easy_buffer_encode(9, LZMA_CHECK_CRC64, nullptr, data, size, packed.data(), &packedSize,
                                         packed.size()) != LZMA_OK)
                 Fail("lzma_easy_buffer_encode failed");
             packed.resize(packedSize);
             return packed;
         },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             // With no memory limit, liblzma never refuses a stream for its dictionary size;
             // readPosition and written are in/out positions and must start at 0.
             uint64_t memoryLimit = UINT64_MAX;
             size_t readPosition = 0, written = 0;
             return lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, packed.data(), &readPosition, packed.size(),
                                              destination, &written, size) == LZMA_OK &&
                    written == size;
         }},
        {"zstd -19",
         [](const uint8_t* data, size_t size) {
             Bytes packed(ZSTD_compressBound(size));
             // ZSTD_compress returns either the packed length or an error code, which only
             // ZSTD_isError can tell apart.
             size_t packedSize = ZSTD_compress(packed.data(), packed.size(), data, size, 19);
             if (ZSTD_isError(packedSize)) Fail("ZSTD_compress failed");
             packed.resize(packedSize);
             return packed;
         },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             // The returned count is compared with `size`, so an error code or a short frame both
             // count as a rejection.
             return ZSTD_decompress(destination, size, packed.data(), packed.size()) == size;
         }},
        {"memcpy", [](const uint8_t* data, size_t size) { return Bytes(data, data + size); },
         [](const Bytes& packed, uint8_t* destination, size_t size) {
             // The memcpy row is the baseline: packing is a plain copy, so its ratio is 100% and
             // its decode speed is the cost of moving the bytes.
             std::memcpy(destination, packed.data(), size);
             return true;
         }},
    };
}

// The corpus: one buffer with every file, and where each file lies in it.
struct Corpus {
    Bytes data;
    // For example, files of 3 and 5 bytes give offsets {0, 3, 8}.
    std::vector<size_t> offsets;  // one more than there are files; file i is [offsets[i], offsets[i + 1])
    // An empty corpus still has offsets {0}, so the count is 0 rather than wrapping below zero.
    size_t FileCount() const { return offsets.size() - 1; }
};

Corpus LoadCorpus(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> paths;
    // Only non-empty regular files are kept, so no codec in the per-file table is asked to pack
    // zero bytes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        if (entry.is_regular_file() && entry.file_size() > 0) paths.push_back(entry.path());
    // Sorted, so that the whole-corpus buffer is the same from run to run.
    std::sort(paths.begin(), paths.end());
    Corpus corpus;
    corpus.offsets.push_back(0);
    for (const auto& path : paths) {
        const size_t start = corpus.data.size();
        // The buffer grows by the file's size before the read, and the read must fill that whole
        // new region; a file shorter than its reported size fails the read and stops the run.
        corpus.data.resize(start + std::filesystem::file_size(path));
        std::ifstream file(path, std::ios::binary);
        if (!file.read(reinterpret_cast<char*>(corpus.data.data() + start), corpus.data.size() - start))
            Fail("cannot read " + path.string());
        corpus.offsets.push_back(corpus.data.size());
    }
    // The JC block header stores its size in 32 bits.
    if (corpus.data.size() > UINT32_MAX) Fail("the corpus is over 4 GB");
    return corpus;
}

// steady_clock is used so that a change of wall-clock time cannot distort a measurement.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Result {
    size_t packedSize = 0;
    double encodeSeconds = 0;
    // The encode time is one pass over all pieces; the packed size is the sum over those pieces.
    double decodeSeconds = 0;  // median pass
};

// Packs each [offsets[i], offsets[i + 1]) range of the corpus on its own, checks that every range
// comes back unchanged, then times `passes` decodes of all ranges into one output buffer.
Result Measure(const Codec& codec, const Corpus& corpus, const std::vector<size_t>& offsets, int passes,
               const char* table) {
    const size_t pieces = offsets.size() - 1;
    Result result;
    std::vector<Bytes> packed(pieces);
    // The encode is timed once, including the allocation of each packed vector.
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < pieces; ++i)
        packed[i] = codec.encode(corpus.data.data() + offsets[i], offsets[i + 1] - offsets[i]);
    result.encodeSeconds = Seconds(start);
    for (const Bytes& piece : packed) result.packedSize += piece.size();

    // `output` spans the whole corpus, so each piece decodes straight to its own offsets whether
    // there is one piece or one per file.
    Bytes output(corpus.data.size());
    auto decodeAll = [&] {
        for (size_t i = 0; i < pieces; ++i)
            if (!codec.decode(packed[i], output.data() + offsets[i], offsets[i + 1] - offsets[i]))
                Fail(std::string(codec.name) + " rejected its own output (" + table + ", piece " + std::to_string(i) + ")");
    };
    // This first decode is untimed; it checks correctness and leaves caches warm for the timed
    // passes.
    decodeAll();
    if (output != Bytes(corpus.data.begin(), corpus.data.begin() + offsets.back())) {
        size_t piece = 0;
        // The scan always stops, because the buffers differ, so at least one piece must differ.
        while (std::memcmp(output.data() + offsets[piece], corpus.data.data() + offsets[piece],
                           offsets[piece + 1] - offsets[piece]) == 0)
            ++piece;
        Fail(std::string(codec.name) + " round trip changed the data (" + table + ", piece " + std::to_string(piece) + ")");
    }
    std::vector<double> times;
    for (int pass = 0; pass < passes; ++pass) {
        start = std::chrono::steady_clock::now();
        decodeAll();
        times.push_back(Seconds(start));
    }
    std::sort(times.begin(), times.end());
    // Precondition: `passes` is at least 1, or `times` is empty. With 7 passes this takes index 3,
    // with 5 passes index 2.
    result.decodeSeconds = times[times.size() / 2];
    return result;
}

// For example, 50,000,000 bytes in 0.25 s gives 200 MB/s. All speeds are measured against the
// unpacked size.
double MegabytesPerSecond(size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

// Runs every codec over the given split of the corpus and prints one table; returns the results in
// codec order.
std::vector<Result> RunTable(const char* title, const std::vector<Codec>& codecs, const Corpus& corpus,
                             const std::vector<size_t>& offsets, int passes) {
    // `size` is the unpacked total of all pieces; the ratio and both speeds are measured against
    // it.
    const size_t size = offsets.back();
    std::printf("\n%s: %zu piece(s), %.2f MB, decode = median of %d passes\n", title, offsets.size() - 1, size / 1e6,
                passes);
    std::printf("%-11s %12s %8s %12s %12s\n", "codec", "packed MB", "ratio", "encode MB/s", "decode MB/s");
    std::vector<Result> results;
    for (const Codec& codec : codecs) {
        Result result = Measure(codec, corpus, offsets, passes, title);
        // The ratio is printed as a percentage: 12,000,000 packed bytes of 40,000,000 prints
        // 30.00%.
        std::printf("%-11s %12.3f %7.2f%% %12.2f %12.1f\n", codec.name, result.packedSize / 1e6,
                    100.0 * result.packedSize / size, MegabytesPerSecond(size, result.encodeSeconds),
                    MegabytesPerSecond(size, result.decodeSeconds));
        // Flushing shows each row as soon as it is done, while the slower codecs are still
        // running.
        std::fflush(stdout);
        results.push_back(result);
    }
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIR\n", argv[0]);
        return 2;
    }
    if (!std::filesystem::is_directory(argv[1])) Fail(std::string(argv[1]) + " is not a directory");
    const Corpus corpus = LoadCorpus(argv[1]);
    // This check also guarantees the whole-corpus table below has at least one byte to pack.
    if (corpus.FileCount() == 0) Fail(std::string("no files in ") + argv[1]);
    const std::vector<Codec> codecs = AllCodecs();
    std::printf("corpus %s: %zu files, %.2f MB (ratio = packed size / original size)\n", argv[1], corpus.FileCount(),
                corpus.data.size() / 1e6);

    // Small files decode in microseconds each, so a pass over them all is short; more passes cost little.
    RunTable("each file on its own (sizes and times summed)", codecs, corpus, corpus.offsets, 7);
    const std::vector<Result> whole =
        RunTable("whole corpus as one buffer", codecs, corpus, {0, corpus.data.size()}, 5);

    // Fail never returns, so the lambda needs no return after the loop and its return type is
    // deduced as size_t.
    auto indexOf = [&](const char* name) {
        for (size_t i = 0; i < codecs.size(); ++i)
            if (std::strcmp(codecs[i].name, name) == 0) return i;
        Fail(std::string("no codec ") + name);
    };
    const Result& jc = whole[indexOf("JC -9")];
    const Result& zlib = whole[indexOf("zlib -9")];
    // Dividing zlib's seconds by JC's gives a speed ratio: if zlib takes 0.4 s and JC 0.2 s, it
    // prints 2.00, meaning JC decodes twice as fast.
    std::printf("\nwhole corpus: JC decode speed / zlib inflate speed = %.2f\n", zlib.decodeSeconds / jc.decodeSeconds);
    // A value below 1 means JC -9 packs the corpus smaller than zlib -9.
    std::printf("whole corpus: JC -9 size / zlib -9 size = %.3f\n", double(jc.packedSize) / zlib.packedSize);
    const Result& lzma = whole[indexOf("LZMA -9")];
    const Result& xz = whole[indexOf("xz -9")];
    // This uses the same inversion as above, so a value over 1 means the LZMA block decoder is
    // faster than liblzma's.
    std::printf("whole corpus: setup's LZMA decode speed / xz decode speed = %.2f\n", xz.decodeSeconds / lzma.decodeSeconds);
    return 0;
}
