// korveld: the engine's own modules and plug-ins, compiled in at build time
// (see cmake/EmbedShippedFiles.cmake), so the updater can describe and serve
// them wherever the executable lies.
#pragma once

#include <cstddef>

namespace korveld {

struct ShippedFile {
    const char* path; // relative to the engine folder, "/" separated
    const unsigned char* data;
    std::size_t size;
};

extern const ShippedFile kShippedFiles[];
extern const std::size_t kShippedFileCount;

} // namespace korveld
