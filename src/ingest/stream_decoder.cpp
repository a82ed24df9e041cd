/*
 * Adapts four compression libraries to one push-style decoder interface, each subclass keeping its
 * library's stream state between calls and reporting per call how many input bytes it took and how
 * many output bytes it wrote. Callers hand in whatever input they have and some output room, call
 * again with the unconsumed rest, and ask complete() once the input is exhausted to tell a
 * finished stream from a truncated one. create picks the subclass; decompress drives one decoder
 * over a whole buffer in 16 KiB output steps, the loop a streaming caller is expected to run.
 */
#include "ingest/stream_decoder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <string>

namespace corvane {
namespace {

// The libraries count in unsigned int: a piece is handed to them at most this big.
constexpr std::size_t MAX_PIECE = 1u << 30;

// Capping at 1 GiB keeps the count from wrapping; the decoder then reports fewer bytes consumed or
// produced, and the caller passes the rest in the next call.
unsigned int piece(std::size_t size) { return static_cast<unsigned int>(std::min(size, MAX_PIECE)); }

Error corrupt(const std::string& detail) { return Error{"the compressed data is corrupt (" + detail + ")"}; }

// gzip with zlib. After a member ends, another member may follow; zero bytes after the last
// member (padding written by some tools) are skipped.
class GzipDecoder final : public StreamDecoder {
public:
    GzipDecoder() {
        // 16 + window bits: a gzip header and trailer, nothing else.
        ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    }
    ~GzipDecoder() override {
        if (ok_) inflateEnd(&z_);
    }

    // The finish flag goes unused: zlib stops by itself at a member's trailer, and truncation
    // shows as complete() being false.
    Result<Step> decode(std::string_view input, char* out, std::size_t room, bool) override {
        if (!ok_) return Error{"out of memory"};
        Step step;
        if (member_done_) {
            // Between members: padding, or the next member's header.
            while (step.consumed < input.size() && input[step.consumed] == '\0') ++step.consumed;
            // Padding stays recorded across calls, so zeros seen in an earlier call still forbid a
            // member after them.
            padding_ = padding_ || step.consumed > 0;
            if (step.consumed == input.size()) return step;
            // Zeros followed by any other byte are refused; a member header directly after the
            // previous trailer is not.
            if (padding_) return Error{"unexpected data after the end of the compressed data"};
            // The reset keeps the allocated inflate state and readies it for the next member's
            // header.
            inflateReset(&z_);
            member_done_ = false;
        }
        input.remove_prefix(step.consumed);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z_.avail_in = piece(input.size());
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = piece(room);
        const unsigned int in_before = z_.avail_in;
        const unsigned int out_before = z_.avail_out;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        // Adds to the padding bytes already counted, so consumed covers both.
        step.consumed += in_before - z_.avail_in;
        step.produced = out_before - z_.avail_out;
        switch (rc) {
            case Z_OK:
            case Z_BUF_ERROR:  // no progress possible with this input: more is needed
                break;
            case Z_STREAM_END:
                member_done_ = true;
                break;
            case Z_MEM_ERROR:
                return Error{"out of memory"};
            default:
                return corrupt(z_.msg ? z_.msg : "gzip");
        }
        return step;
    }

    // True right after a member's trailer or trailing padding; false while a member is only partly
    // decoded.
    bool complete() const override { return member_done_; }

private:
    z_stream z_{};
    bool ok_ = false;
    bool member_done_ = false;
    bool padding_ = false;
};

// bzip2 with libbz2: a finished stream is ended and a new one started for what follows.
class Bzip2Decoder final : public StreamDecoder {
public:
    Bzip2Decoder() { ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
    ~Bzip2Decoder() override {
        if (ok_) BZ2_bzDecompressEnd(&s_);
    }

    Result<Step> decode(std::string_view input, char* out, std::size_t room, bool) override {
        // New input after a finished stream begins another stream, so the library state is torn
        // down and initialised afresh.
        if (stream_done_ && !input.empty()) {
            BZ2_bzDecompressEnd(&s_);
            s_ = bz_stream{};
            ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
            stream_done_ = false;
        }
        if (!ok_) return Error{"out of memory"};
        // An empty input after the end gives an empty step, which the caller reads as done.
        if (stream_done_) return Step{};
        s_.next_in = const_cast<char*>(input.data());
        s_.avail_in = piece(input.size());
        s_.next_out = out;
        s_.avail_out = piece(room);
        const unsigned int in_before = s_.avail_in;
        const unsigned int out_before = s_.avail_out;
        const int rc = BZ2_bzDecompress(&s_);
        Step step{in_before - s_.avail_in, out_before - s_.avail_out};
        switch (rc) {
            case BZ_OK:
                break;
            case BZ_STREAM_END:
                stream_done_ = true;
                break;
            case BZ_MEM_ERROR:
                return Error{"out of memory"};
            case BZ_DATA_ERROR_MAGIC:
                return corrupt("not bzip2 data");
            default:
                return corrupt("bzip2");
        }
        return step;
    }

    bool complete() const override { return stream_done_; }

private:
    bz_stream s_{};
    bool ok_ = false;
    bool stream_done_ = false;
};

// xz with liblzma; it reads concatenated streams and their padding itself, and needs to be
// told where the input ends.
class XzDecoder final : public StreamDecoder {
public:
    XzDecoder() { ok_ = lzma_stream_decoder(&s_, MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK; }
    ~XzDecoder() override { lzma_end(&s_); }

    Result<Step> decode(std::string_view input, char* out, std::size_t room, bool finish) override {
        if (!ok_) return Error{"out of memory"};
        if (done_) return Step{};
        s_.next_in = reinterpret_cast<const uint8_t*>(input.data());
        // liblzma counts in size_t, so no piece cap is needed here.
        s_.avail_in = input.size();
        s_.next_out = reinterpret_cast<uint8_t*>(out);
        s_.avail_out = room;
        // With concatenated streams, liblzma can only tell the last stream from padding once told
        // that the input ends, so finish selects LZMA_FINISH.
        const lzma_ret rc = lzma_code(&s_, finish ? LZMA_FINISH : LZMA_RUN);
        Step step{input.size() - s_.avail_in, room - s_.avail_out};
        switch (rc) {
            case LZMA_OK:
            case LZMA_BUF_ERROR:  // no progress: more input needed, or the data is cut short
                break;
            case LZMA_STREAM_END:
                done_ = true;
                break;
            case LZMA_MEM_ERROR:
                return Error{"out of memory"};
            case LZMA_MEMLIMIT_ERROR:
                return Error{"decoding would need more than " + std::to_string(MEMORY_LIMIT >> 20) + " MiB of memory"};
            case LZMA_FORMAT_ERROR:
                return corrupt("not xz data");
            case LZMA_OPTIONS_ERROR:
                return corrupt("unsupported xz options");
            default:
                return corrupt("xz");
        }
        return step;
    }

    bool complete() const override { return done_; }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool ok_ = false;
    bool done_ = false;
};

// zstd: the stream decoder goes from one frame to the next by itself; its default window
// limit refuses frames that would need more than 128 MiB.
class ZstdDecoder final : public StreamDecoder {
public:
    ZstdDecoder() : ds_(ZSTD_createDStream()) {}
    ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }

    Result<Step> decode(std::string_view input, char* out, std::size_t room, bool) override {
        if (ds_ == nullptr) return Error{"out of memory"};
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer o{out, room, 0};
        const std::size_t rc = ZSTD_decompressStream(ds_, &o, &in);
        if (ZSTD_isError(rc)) return corrupt(ZSTD_getErrorName(rc));
        // A zero return means a frame was fully decoded and flushed; a call that moved no bytes
        // leaves the flag as it was, so an empty call after the end does not clear it.
        if (in.pos > 0 || o.pos > 0) frame_done_ = rc == 0;
        return Step{in.pos, o.pos};
    }

    bool complete() const override { return frame_done_; }

private:
    ZSTD_DStream* ds_;
    bool frame_done_ = false;
};

}  // namespace

// None yields null, which decompress turns into its "not compressed" error.
std::unique_ptr<StreamDecoder> StreamDecoder::create(Compression compression) {
    switch (compression) {
        case Compression::Gzip: return std::make_unique<GzipDecoder>();
        case Compression::Bzip2: return std::make_unique<Bzip2Decoder>();
        case Compression::Xz: return std::make_unique<XzDecoder>();
        case Compression::Zstd: return std::make_unique<ZstdDecoder>();
        case Compression::None: break;
    }
    return nullptr;
}

Result<std::string> decompress(Compression compression, std::string_view data, std::size_t limit) {
    auto decoder = StreamDecoder::create(compression);
    if (!decoder) return Error{"not compressed"};
    std::string out;
    constexpr std::size_t STEP = 16 * 1024;
    for (;;) {
        const std::size_t filled = out.size();
        out.resize(filled + STEP);
        // Each call passes all remaining data with finish set, since the whole input is already
        // here.
        auto step = decoder->decode(data, out.data() + filled, STEP, true);
        if (auto* error = std::get_if<Error>(&step)) return *error;
        const auto [consumed, produced] = std::get<StreamDecoder::Step>(step);
        out.resize(filled + produced);
        data.remove_prefix(consumed);
        // The check follows each step, so the output can pass the limit by up to one 16 KiB step
        // before the error.
        if (out.size() > limit) return Error{"output over the limit"};
        // A call that neither takes nor gives bytes means the decoder is finished or can go no
        // further.
        if (consumed == 0 && produced == 0) break;
    }
    // Bytes left over, or a stream not at its end, count as truncation; corrupt data has already
    // returned its own error above.
    if (!data.empty() || !decoder->complete()) return Error{TRUNCATED_TEXT};
    return out;
}

}  // namespace corvane
