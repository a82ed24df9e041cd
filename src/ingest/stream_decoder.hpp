#pragma once
// Decompresses gzip, bzip2, xz or zstd data as a stream: input in pieces of any size, output
// into room the caller gives. Concatenated streams (several gzip members, bzip2 streams, xz
// streams, zstd frames one after another) decode as one, as the command-line tools do.

#include "model/compression.hpp"
#include "runtime/result.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

class StreamDecoder {
public:
    struct Step {
        std::size_t consumed = 0;  // input bytes taken
        std::size_t produced = 0;  // output bytes written
    };

    // xz data that asks for more memory than this to decode is refused rather than decoded.
    static constexpr std::uint64_t MEMORY_LIMIT = 256 * 1024 * 1024;

    // A decoder for `compression` (not None).
    static std::unique_ptr<StreamDecoder> create(Compression compression);

    virtual ~StreamDecoder() = default;

    // Decodes what it can of `input` into [out, out + room). `finish` says that `input` is the
    // rest of the data: nothing more will come. A step that neither consumes nor produces
    // means the decoder needs more input (or, with `finish`, is done). Corrupt data is an Error
    // with the text for the user; the decoder is unusable after it.
    virtual Result<Step> decode(std::string_view input, char* out, std::size_t room, bool finish) = 0;

    // Whether the input so far ends where a stream ends: false for data cut short.
    virtual bool complete() const = 0;
};

// Decodes all of `data` at once, stopping with an Error past `limit` output bytes; for tests
// and the fuzz target. A truncated input is an Error too.
Result<std::string> decompress(Compression compression, std::string_view data, std::size_t limit);

// The text of a truncated input.
inline constexpr const char* TRUNCATED_TEXT = "the compressed data ends early (the file is truncated)";

}  // namespace corvane
