#include "ingest/compressed_file_reader.hpp"
#include "model/compression.hpp"
#include "ingest/open_file_reader.hpp"
#include "ingest/stream_decoder.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;

// Named, so that a unity build keeps these helpers apart from other test files' own.
namespace compressed_reader_test {
namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-compressed-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

// One stream (gzip member, bzip2 or xz stream, zstd frame) holding `text`.
std::string compress(Compression format, const std::string& text) {
    std::string out;
    switch (format) {
        case Compression::Gzip: {
            z_stream z{};
            EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
            out.resize(deflateBound(&z, text.size()) + 32);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
            z.avail_in = static_cast<uInt>(text.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            out.resize(z.total_out);
            deflateEnd(&z);
            break;
        }
        case Compression::Bzip2: {
            unsigned int size = static_cast<unsigned int>(text.size() + text.size() / 100 + 600);
            out.resize(size);
            EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                               static_cast<unsigned int>(text.size()), 9, 0, 0),
                      BZ_OK);
            out.resize(size);
            break;
        }
        case Compression::Xz: {
            out.resize(lzma_stream_buffer_bound(text.size()));
            std::size_t pos = 0;
            EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                              reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                              reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()),
                      LZMA_OK);
            out.resize(pos);
            break;
        }
        case Compression::Zstd: {
            // With the checksum, as the command-line tool writes it.
            ZSTD_CCtx* cctx = ZSTD_createCCtx();
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
            out.resize(ZSTD_compressBound(text.size()));
            out.resize(ZSTD_compress2(cctx, out.data(), out.size(), text.data(), text.size()));
            ZSTD_freeCCtx(cctx);
            break;
        }
        case Compression::None:
            out = text;
    }
    return out;
}

// Lines of varied length, `bytes` long or a little more.
std::string log_text(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "2024-05-01 12:00:00 INFO line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
    return text;
}

struct Drained {
    std::string text;
    std::vector<std::string> errors;
    std::size_t biggest_chunk = 0;
    bool chunks_end_lines = true;
};

ReadResult read_once(LogReader& reader) {
    boost::asio::io_context ctx;
    auto result = boost::asio::co_spawn(ctx, reader.read(), boost::asio::use_future);
    ctx.run();
    return result.get();
}

// Reads as the ingestion task does until there is nothing more.
Drained drain(LogReader& reader) {
    Drained out;
    for (int cycle = 0; cycle < 100000; ++cycle) {
        if (reader.check_changes() == ChangeStatus::Skip) break;
        ReadResult read = read_once(reader);
        if (auto* error = std::get_if<Error>(&read)) {
            out.errors.push_back(error->message);
            continue;
        }
        const auto& chunk = std::get<std::string>(read);
        if (chunk.empty()) break;
        out.biggest_chunk = std::max(out.biggest_chunk, chunk.size());
        out.chunks_end_lines = out.chunks_end_lines && chunk.back() == '\n';
        out.text += chunk;
    }
    return out;
}

std::unique_ptr<LogReader> open_reader(const fs::path& path) {
    auto opened = open_file_reader(path.string());
    if (auto* error = std::get_if<Error>(&opened)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::move(std::get<0>(opened));
}

const std::vector<Compression> FORMATS{Compression::Gzip, Compression::Bzip2, Compression::Xz, Compression::Zstd};

}  // namespace

TEST(Compression, DetectedByMagicBytes) {
    struct Case {
        std::string head;
        Compression expected;
    };
    const std::vector<Case> cases{
        {compress(Compression::Gzip, "a\n"), Compression::Gzip},
        {compress(Compression::Bzip2, "a\n"), Compression::Bzip2},
        {compress(Compression::Xz, "a\n"), Compression::Xz},
        {compress(Compression::Zstd, "a\n"), Compression::Zstd},
        {std::string("\x5e\x2a\x4d\x18\x00\x00\x00\x00", 8), Compression::Zstd},  // skippable frame
        {"BZh0", Compression::None},
        {"\x1f", Compression::None},
        {"plain text\n", Compression::None},
        {"", Compression::None},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_compression(c.head), c.expected) << c.head;
    EXPECT_TRUE(has_compressed_extension("/var/log/syslog.2.GZ"));
    EXPECT_TRUE(has_compressed_extension("app.log.zst"));
    EXPECT_FALSE(has_compressed_extension("app.log"));
    EXPECT_FALSE(has_compressed_extension(".gz"));
}

// Every format read back through the reader the program picks by content: the lines come in
// chunks of complete lines of about the read limit, and the progress reaches the file's end.
TEST(CompressedFileReader, DecompressesEachFormatInChunksOfLines) {
    TempDir dir;
    const std::string text = log_text(3 * READ_CHUNK_LIMIT + 12345);
    for (Compression format : FORMATS) {
        SCOPED_TRACE(compression_name(format));
        const fs::path path = dir.path / (std::string("app.log.") + compression_name(format));
        write_file(path, compress(format, text));
        auto reader = open_reader(path);
        ASSERT_TRUE(reader);
        Drained got = drain(*reader);
        EXPECT_EQ(got.text, text);
        EXPECT_TRUE(got.errors.empty());
        EXPECT_TRUE(got.chunks_end_lines);
        EXPECT_GE(got.biggest_chunk, READ_CHUNK_LIMIT);
        EXPECT_LT(got.biggest_chunk, READ_CHUNK_LIMIT + 1024);
        auto progress = reader->progress();
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->pos, fs::file_size(path));
        EXPECT_EQ(progress->size, fs::file_size(path));
    }
}

// What is decoded, and what goes wrong, for whole, concatenated, cut and damaged files.
TEST(CompressedFileReader, DecodesAsATable) {
    TempDir dir;
    const std::string text = log_text(200000);
    auto cut = [](std::string data) { return data.substr(0, data.size() / 2); };
    auto damaged = [](std::string data) {
        for (std::size_t i = data.size() / 3; i < data.size() / 3 + 64 && i < data.size(); ++i) data[i] ^= 0x5a;
        return data;
    };
    struct Case {
        std::string name;
        std::string file;
        std::string text;       // expected text; for errors, the text must be a start of it
        std::string error;  // a part of the expected error, or empty for none
        // With an error: the text shown is `text` (true), a start of it up to a line that may
        // be cut (false); unchecked for damaged data, which may decode to garbage before the
        // damage is found.
        std::optional<bool> whole_text = true;
    };
    std::vector<Case> cases;
    for (Compression f : FORMATS) {
        const std::string name = compression_name(f);
        cases.push_back({name + " concatenated", compress(f, "first\nsecond\n") + compress(f, "third\n"),
                         "first\nsecond\nthird\n", ""});
        cases.push_back({name + " last line without line feed", compress(f, "a\nb"), "a\nb\n", ""});
        cases.push_back({name + " empty content", compress(f, ""), "", ""});
        cases.push_back({name + " truncated", cut(compress(f, text)), text, "truncated", false});
        cases.push_back({name + " corrupt", damaged(compress(f, text)), text, "corrupt", std::nullopt});
    }
    cases.push_back({"gzip zero padding after the last member", compress(Compression::Gzip, "a\n") + std::string(100, '\0'),
                     "a\n", ""});
    cases.push_back({"gzip data after the last member", compress(Compression::Gzip, "a\n") + "garbage",
                     "a\n", "corrupt"});
    cases.push_back({"plain text named .gz", "plain\ntext\n", "plain\ntext\n", ""});
    cases.push_back({"empty file", "", "", ""});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path / "case.log.gz";
        write_file(path, c.file);
        auto reader = open_reader(path);
        ASSERT_TRUE(reader);
        Drained got = drain(*reader);
        EXPECT_TRUE(got.chunks_end_lines);
        if (c.error.empty()) {
            EXPECT_EQ(got.text, c.text);
            EXPECT_TRUE(got.errors.empty()) << got.errors.front();
            continue;
        }
        ASSERT_EQ(got.errors.size(), 1u);
        EXPECT_NE(got.errors[0].find(c.error), std::string::npos) << got.errors[0];
        if (c.whole_text == true) {
            EXPECT_EQ(got.text, c.text);
        } else if (c.whole_text == false) {
            // Decoded before the damage, except for the last line, which may be cut.
            const std::size_t last = got.text.rfind('\n', got.text.size() >= 2 ? got.text.size() - 2 : 0);
            const std::string complete = last == std::string::npos ? std::string() : got.text.substr(0, last + 1);
            EXPECT_EQ(c.text.substr(0, complete.size()), complete);
        }
        // Nothing is left behind once decoding has stopped.
        auto progress = reader->progress();
        EXPECT_EQ(progress->pos, progress->size);
    }
}

// A truncated file keeps much of its text: what came before the cut is shown.
TEST(CompressedFileReader, TruncatedFileKeepsTheTextBeforeTheCut) {
    TempDir dir;
    const std::string text = log_text(2 * READ_CHUNK_LIMIT);
    const std::string gz = compress(Compression::Gzip, text);
    write_file(dir.path / "cut.gz", gz.substr(0, gz.size() * 3 / 4));
    auto reader = open_reader(dir.path / "cut.gz");
    Drained got = drain(*reader);
    EXPECT_GT(got.text.size(), text.size() / 2);
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0], TRUNCATED_TEXT);
}

// Read to its end, a compressed file is not followed: a change is told once, nothing is read.
TEST(CompressedFileReader, ChangeAfterTheEndIsToldOnceNotRead) {
    TempDir dir;
    const fs::path path = dir.path / "app.log.gz";
    write_file(path, compress(Compression::Gzip, "one\n"));
    auto reader = open_reader(path);
    EXPECT_EQ(drain(*reader).text, "one\n");
    EXPECT_FALSE(reader->take_status());

    write_file(path, compress(Compression::Gzip, "two\n"), true);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);
    auto status = reader->take_status();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->problems.size(), 1u);
    EXPECT_NE(status->problems[0].find("not followed"), std::string::npos);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);
    EXPECT_FALSE(reader->take_status());

    // Loading it again reads what it holds now.
    reader->restart(RestartAt::Beginning);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(drain(*reader).text, "one\ntwo\n");
}

// "Jump to end" drops the text up to the last window and says where the shown text starts.
TEST(CompressedFileReader, JumpToEndStartsAtALineNearTheEnd) {
    TempDir dir;
    constexpr std::uint64_t window = 1 << 20;
    const std::string text = log_text(3 * window);
    write_file(dir.path / "big.zst", compress(Compression::Zstd, text));
    auto opened = CompressedFileReader::open((dir.path / "big.zst").string(), Compression::Zstd, window);
    ASSERT_FALSE(is_error(opened));
    auto reader = std::move(std::get<0>(opened));
    reader->restart(RestartAt::LastWindow);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_GT(reader->progress()->start, 0u);
    Drained got = drain(*reader);
    EXPECT_TRUE(got.errors.empty());
    EXPECT_LT(got.text.size(), text.size());
    EXPECT_GT(got.text.size(), window / 2);
    ASSERT_GE(text.size(), got.text.size());
    EXPECT_EQ(text.substr(text.size() - got.text.size()), got.text);  // whole lines up to the end
    EXPECT_EQ(text[text.size() - got.text.size() - 1], '\n');
}

// A line without end cannot take all the memory: it is cut.
TEST(CompressedFileReader, EndlessLineIsCut) {
    TempDir dir;
    write_file(dir.path / "bomb.gz", compress(Compression::Gzip, std::string(2 * CompressedFileReader::LONGEST_LINE, 'z')));
    auto reader = open_reader(dir.path / "bomb.gz");
    Drained got = drain(*reader);
    EXPECT_LE(got.biggest_chunk, READ_CHUNK_LIMIT + CompressedFileReader::LONGEST_LINE + 1);
    EXPECT_EQ(got.text.size(), 2 * CompressedFileReader::LONGEST_LINE + 2);  // two pieces, two line feeds
}

// The decoder fed in pieces of any size decodes as fed at once.
TEST(StreamDecoder, PiecesOfAnySizeDecodeAsAWhole) {
    const std::string text = log_text(50000);
    for (Compression format : FORMATS) {
        SCOPED_TRACE(compression_name(format));
        const std::string data = compress(format, text) + compress(format, "tail\n");
        for (std::size_t piece : {1u, 7u, 4096u}) {
            auto decoder = StreamDecoder::create(format);
            std::string out;
            char buffer[333];
            std::size_t at = 0;
            for (int guard = 0; guard < 10000000; ++guard) {
                const std::size_t avail = std::min(piece, data.size() - at);
                const bool finish = at + avail == data.size();
                auto step = decoder->decode(std::string_view(data).substr(at, avail), buffer, sizeof buffer, finish);
                ASSERT_FALSE(is_error(step)) << std::get<Error>(step).message;
                auto [consumed, produced] = std::get<StreamDecoder::Step>(step);
                out.append(buffer, produced);
                at += consumed;
                if (consumed == 0 && produced == 0 && finish) break;
            }
            EXPECT_EQ(out, text + "tail\n");
            EXPECT_TRUE(decoder->complete());
        }
    }
}

}  // namespace compressed_reader_test
