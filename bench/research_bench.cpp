// A rule change on a big log file, without the window: the file indexed into chunks as a file tab
// keeps them (their text let go), then the whole text searched again as the tab's task does it,
// in parts on every core, each chunk decoded again from the file.
//
// The reference, in the same run: one core searching the same text held in memory, divided by
// the number of cores. The ratio says what reading and decoding again costs on top of matching.
//
// Usage: research_bench LOG_FILE [SEARCH_PATTERN] [REPEATS]
// Prints "name: value" lines; wall seconds are the best of REPEATS runs.

#include "rules/compiled_rule.hpp"
#include "rules/highlighter.hpp"
#include "rules/search.hpp"
#include "runtime/read_only_file.hpp"
#include "store/search_snapshot.hpp"
#include "store/span_text.hpp"
#include "store/text_chunk.hpp"
#include "store/text_snapshot.hpp"
#include "store/text_store.hpp"

#include "processor_time.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvane::bench::best_seconds;
using corvane::bench::cpu_seconds;
using corvane::bench::match_count;

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
};

// The best of `repeats` runs, in wall and in processor time (each its own best).
Timing best_of(int repeats, const std::function<void()>& run) {
    Timing best;
    for (int i = 0; i < repeats; ++i) {
        const double w0 = wall_seconds();
        const double c0 = cpu_seconds();
        run();
        best.wall = std::min(best.wall, wall_seconds() - w0);
        best.cpu = std::min(best.cpu, cpu_seconds() - c0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG_FILE [SEARCH_PATTERN] [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string pattern = argc > 2 ? argv[2] : "elapsed=[0-9.]+s";
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    auto file = std::make_shared<const ReadOnlyFile>(fd);

    // Index the file in pieces of about a chunk, ending at a line feed, as the tab does.
    TextSnapshot snapshot;
    std::uint64_t offset = 0, line = 0, chars = 0, bytes = 0;
    const Timing index = best_of(1, [&] {
        for (;;) {
            auto read = file->read(offset, TEXT_CHUNK_BYTES);
            std::string* piece = std::get_if<std::string>(&read);
            if (piece == nullptr) {  // the last piece is shorter than asked
                const std::uint64_t size = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
                if (size <= offset) break;
                read = file->read(offset, static_cast<std::size_t>(size - offset));
                piece = std::get_if<std::string>(&read);
                if (piece == nullptr) break;
            }
            if (piece->empty()) break;
            std::size_t len = piece->size();
            if (len == TEXT_CHUNK_BYTES) {
                const std::size_t nl = piece->rfind('\n');
                if (nl != std::string::npos) len = nl + 1;
            }
            piece->resize(len);
            const FileSpan span{file, offset, offset + len};
            auto chunk = std::make_shared<TextChunk>(line, chars);
            chunk->adopt(decoded_lines(std::move(*piece), nullptr, nullptr), span);
            chunk->seal();
            line = chunk->end_line();
            chars += chunk->char_count();
            bytes += chunk->byte_size();
            chunk->unload();
            snapshot.chunks.push_back(std::move(chunk));
            offset += len;
        }
    });

    auto highlighters = get_default_highlighters();
    highlighters[0].regex = pattern;
    std::vector<CompiledRule> rules;
    for (const auto& h : highlighters) rules.push_back(compile_rule(h));

    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // As the tab's task: parts of at most 16 MB, a few per core, each core taking the next.
    const std::uint64_t part_bytes = std::clamp<std::uint64_t>(bytes / (cores * 4), 1 << 20, 16 << 20);
    std::size_t matches = 0;
    const Timing research = best_of(repeats, [&] {
        const auto parts = split_snapshot(snapshot, static_cast<std::size_t>(bytes / part_bytes + 1));
        std::vector<SearchResult> found(parts.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < parts.size();) found[i] = search_snapshot(parts[i], rules);
        };
        std::vector<std::thread> others;
        for (unsigned i = 1; i < cores; ++i) others.emplace_back(work);
        work();
        for (auto& t : others) t.join();
        matches = 0;
        for (const auto& f : found) matches += match_count(f);
    });

    // The reference: the same text in memory, searched on one core.
    const std::string text = snapshot.text();
    std::size_t reference_matches = 0;
    const Timing memory = best_of(repeats, [&] { reference_matches = match_count(search(text, rules, true)); });

    std::printf("file_mb: %.1f\n", static_cast<double>(offset) / 1e6);
    std::printf("chunks: %zu\n", snapshot.chunks.size());
    std::printf("index_s: %.2f\n", index.wall);
    std::printf("matches: %zu (in memory: %zu)\n", matches, reference_matches);
    std::printf("research_s: %.2f on %u cores, cpu_s: %.2f\n", research.wall, cores, research.cpu);
    std::printf("in_memory_one_core_s: %.2f, cpu_s: %.2f\n", memory.wall, memory.cpu);
    // Processor time compares fairly on a shared machine; wall time says what a user waits.
    std::printf("ratio research / in memory, processor time: %.2f\n", research.cpu / memory.cpu);
    std::printf("ratio research / (in memory / cores), wall: %.2f\n", research.wall / (memory.wall / cores));
    return matches == reference_matches ? 0 : 1;
}
