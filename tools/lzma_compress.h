// Compresses data into LZMA blocks, the default form of package entries, with the system's LZMA
// encoder; the setup program decodes them with its own decoder.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

// Compresses `size` bytes into one complete LZMA block: the sixteen-byte header, then the stream
// with its end marker. `level` runs from 1 (fastest) to 9 (smallest output), clamped; `x86` puts
// the x86 filter before the coder. The dictionary is as large as the level's, but never above the
// decoder's limit nor much beyond the data. The same bytes, level and filter give the same block
// on every machine that builds with the same encoder. An empty vector when the encoder fails.
// `progress`, when set, hears how many bytes are done, about every megabyte and at the end.
std::vector<uint8_t> LzmaCompress(const uint8_t* data, uint32_t size, int level, bool x86,
                                  const std::function<void(uint32_t done)>& progress = {});

// As LzmaCompress without the filter; for a program, the smaller of the blocks through the x86
// filter and without. The filter makes the targets of calls alike, but it also changes the bytes
// of tables and resources that only look like calls: in some programs it costs more than it gains.
std::vector<uint8_t> LzmaCompressBest(const uint8_t* data, uint32_t size, int level, bool program,
                                      const std::function<void(uint32_t done)>& progress = {});

// Whether the x86 filter suits the data: a Windows program or library, which starts with "MZ".
bool SuitsX86Filter(const uint8_t* data, uint32_t size);
