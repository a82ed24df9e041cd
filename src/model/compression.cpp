/*
 * Tells a file's compression from its first bytes and, separately, from its name's extension.
 * detect_file_compression reads up to six bytes without blocking and hands them to
 * detect_compression.
 */
#include "model/compression.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace corvane {

Compression detect_compression(std::string_view head) {
    // substr clamps to the head's length, so a head shorter than the magic compares short and
    // fails.
    auto starts = [head](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (starts("\x1f\x8b")) return Compression::Gzip;
    // "BZh" and the block size, '1' to '9'.
    if (head.size() >= 4 && starts("BZh") && head[3] >= '1' && head[3] <= '9') return Compression::Bzip2;
    // The explicit length keeps the trailing NUL, which a plain literal view would drop.
    if (starts(std::string_view("\xfd" "7zXZ\0", 6))) return Compression::Xz;
    if (starts("\x28\xb5\x2f\xfd")) return Compression::Zstd;
    // A skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian) may open a zstd file.
    if (head.size() >= 4 && (static_cast<unsigned char>(head[0]) & 0xf0) == 0x50 && head.substr(1, 3) == "\x2a\x4d\x18")
        return Compression::Zstd;
    return Compression::None;
}

std::optional<Compression> detect_file_compression(const std::string& path) {
    // Non-blocking: a FIFO at the path must not hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::array<char, COMPRESSION_MAGIC_SIZE> head{};
    ssize_t n;
    do {
        n = ::pread(fd, head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // An empty file reads 0 bytes and gives None, not nothing.
    if (n < 0) return std::nullopt;
    return detect_compression(std::string_view(head.data(), static_cast<std::size_t>(n)));
}

const char* compression_name(Compression compression) {
    switch (compression) {
        case Compression::Gzip: return "gzip";
        case Compression::Bzip2: return "bzip2";
        case Compression::Xz: return "xz";
        case Compression::Zstd: return "zstd";
        case Compression::None: break;
    }
    return "none";
}

bool has_compressed_extension(std::string_view path) {
    for (std::string_view ext : {".gz", ".bz2", ".xz", ".zst"}) {
        if (path.size() <= ext.size()) continue;
        std::string_view tail = path.substr(path.size() - ext.size());
        bool same = true;
        for (std::size_t i = 0; i < ext.size(); ++i)
            same = same && (tail[i] | 0x20) == ext[i];
        // The name must have at least one character before the extension, and that character may
        // not be '/', so "logs/.gz" does not count.
        if (same && path[path.size() - ext.size() - 1] != '/') return true;
    }
    return false;
}

}  // namespace corvane
