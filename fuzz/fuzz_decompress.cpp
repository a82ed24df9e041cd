// Decompressing arbitrary bytes as gzip, bzip2, xz or zstd: never a crash, and the same outcome
// whether the data comes at once or in small pieces into small output room.

#include "ingest/stream_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using corvane::Compression;
using corvane::StreamDecoder;

// The output cap for both runs: decompress gets it as its limit, and in_pieces stops once its text
// passes it, possibly by up to one room's worth of bytes, since it checks after appending.
constexpr std::size_t LIMIT = 1 << 20;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_decompress: %s\n", what);
    std::abort();
}

struct Outcome {
    std::string text;
    bool error = false;
    bool over_limit = false;
};

// Feeds the decoder at most `piece` bytes per call into a 97-byte room, so output must be carried
// across many calls.
Outcome in_pieces(Compression format, std::string_view data, std::size_t piece) {
    Outcome out;
    auto decoder = StreamDecoder::create(format);
    char room[97];
    for (;;) {
        const std::size_t avail = std::min(piece, data.size());
        // The last offer carries finish; e.g. 10 bytes in pieces of 4 are offered as 4, 4, then 2
        // with finish set.
        const bool finish = avail == data.size();
        auto step = decoder->decode(data.substr(0, avail), room, sizeof room, finish);
        if (corvane::is_error(step)) {
            out.error = true;
            return out;
        }
        const auto [consumed, produced] = std::get<StreamDecoder::Step>(step);
        if (consumed > avail || produced > sizeof room) fail("step beyond its bounds");
        out.text.append(room, produced);
        data.remove_prefix(consumed);
        if (out.text.size() > LIMIT) {
            out.over_limit = true;
            return out;
        }
        // A finishing call that neither consumes nor produces means the decoder has nothing left
        // to give.
        if (consumed == 0 && produced == 0 && finish) break;
    }
    // Input left unread after the stream ends, or a stream the decoder does not call complete,
    // counts as a failure.
    out.error = !data.empty() || !decoder->complete();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) return 0;
    constexpr Compression formats[] = {Compression::Gzip, Compression::Bzip2, Compression::Xz, Compression::Zstd};
    const Compression format = formats[bytes[0] % 4];
    // Pieces run from 1 to 64 bytes; e.g. bytes[1] = 200 gives 1 + 8 = 9.
    const std::size_t piece = 1 + bytes[1] % 64;
    const std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);

    auto whole = corvane::decompress(format, data, LIMIT);
    Outcome pieces = in_pieces(format, data, piece);
    // A run that overflowed in pieces stopped early, so nothing is compared.
    if (pieces.over_limit) return 0;
    if (auto* text = std::get_if<std::string>(&whole)) {
        if (pieces.error) fail("fails in pieces, not at once");
        if (pieces.text != *text) fail("differs in pieces");
    } else if (std::get<corvane::Error>(whole).message != "output over the limit" && !pieces.error) {
        fail("fails at once, not in pieces");
    }
    return 0;
}
