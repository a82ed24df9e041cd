#pragma once
// Which compression, if any, a file's content is in, told by its first bytes (not its name).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// Bytes of a file's start that detect_compression needs to tell every format.
inline constexpr std::size_t COMPRESSION_MAGIC_SIZE = 6;

// The format whose magic bytes `head` starts with; None for anything else, a shorter start
// included.
Compression detect_compression(std::string_view head);

// The same for the file at `path`; nothing when it cannot be read.
std::optional<Compression> detect_file_compression(const std::string& path);

// "gzip", "bzip2", "xz", "zstd", or "none".
const char* compression_name(Compression compression);

// Whether the file name ends in an extension of a compressed format (.gz, .bz2, .xz, .zst).
bool has_compressed_extension(std::string_view path);

}  // namespace corvane
