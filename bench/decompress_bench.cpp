// Reading a compressed log through the reader a tab uses, against reading the same log plain.
//
// Usage: decompress_bench LOG_FILE [REPEATS]
// Writes LOG_FILE compressed as gzip (level 6) and zstd (level 3) to the temporary folder, then
// reads each, and the plain file, to its end through the program's file reader, in chunks as the
// ingestion task does. Prints one "name: value" line per figure: MB (10^6 bytes of text) per
// second of CPU time, best of REPEATS runs, and each format's time as a multiple of the plain
// file's measured in the same run.

#include "model/compression.hpp"
#include "ingest/open_file_reader.hpp"

#include "processor_time.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

namespace {

using corvane::bench::best_seconds;
using corvane::bench::cpu_seconds;
using corvane::bench::match_count;

std::string gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string zstd(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
    return out;
}

// Reads the file from its start to its end as the ingestion task does; the bytes of text read.
std::size_t read_all(const std::string& path) {
    auto opened = corvane::open_file_reader(path, corvane::RestartAt::Beginning);
    if (std::holds_alternative<corvane::Error>(opened)) return 0;
    auto& reader = *std::get<0>(opened);
    std::size_t total = 0;
    while (reader.check_changes() == corvane::ChangeStatus::Proceed) {
        boost::asio::io_context ctx;
        auto result = boost::asio::co_spawn(ctx, reader.read(), boost::asio::use_future);
        ctx.run();
        auto read = result.get();
        auto* chunk = std::get_if<std::string>(&read);
        if (chunk == nullptr || chunk->empty()) break;
        total += chunk->size();
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG_FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string log = argv[1];
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double mb = static_cast<double>(text.size()) / 1e6;
    int status = 0;

    std::size_t total = 0;
    const double plain = best_seconds(repeats, [&] { total = read_all(log); });
    std::printf("plain read: %.0f MB/s\n", mb / plain);
    if (total != text.size()) status = 1;

    for (const auto& [name, data] : {std::pair{"gzip", gzip(text)}, std::pair{"zstd", zstd(text)}}) {
        const auto path = std::filesystem::temp_directory_path() / (std::string("corvane-decompress-bench.") + name);
        std::ofstream(path, std::ios::binary) << data;
        const double seconds = best_seconds(repeats, [&, p = path.string()] { total = read_all(p); });
        std::printf("%s compressed: %.1f%% of the text\n", name, 100.0 * static_cast<double>(data.size()) / static_cast<double>(text.size()));
        std::printf("%s read: %.0f MB/s\n", name, mb / seconds);
        std::printf("%s read / plain read: %.2f\n", name, seconds / plain);
        if (total != text.size()) {
            std::fprintf(stderr, "%s: read %zu bytes of %zu\n", name, total, text.size());
            status = 1;
        }
        std::filesystem::remove(path);
    }
    return status;
}
