// Framing the log streams of one to three pods of a tab, each cut into pieces where the input
// says, interleaved as the network might deliver them, and ended at the end of the input.
//
// Input (read with FuzzedDataProvider): the number of pods and whether a single pod's lines are
// prefixed, then pieces: which pod, how many bytes, the bytes. One piece may be a run of a short
// unit (without line feeds) repeated to about one or two times the line limit, so that lines
// grow past it.
//
// Checks, for every pod: each push passes on whole lines only (so lines of different pods
// never mix in the tab) and keeps at most the line limit; every line carries the pod's prefix
// exactly once; the lines without their prefixes are the bytes sent, in order, nothing lost,
// nothing added: each line ends where the pod's text has a line feed, or it is a piece of an
// over-long line cut at the limit (at most three bytes short of it, never inside a character),
// or it is the last line that finish() ends.

#include "kube/follow/pod_line_framer.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using corvane::kube::pod_prefix;
using corvane::kube::PodLineFramer;

namespace {

constexpr std::size_t LIMIT = PodLineFramer::MAX_LINE;

// For the checks that walk megabytes of text: their comparisons are not worth guiding the
// fuzzer by, and tracing each of them would cost most of the time of a run.
#define NOT_TRACED __attribute__((no_sanitize("coverage")))

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_pod_line_framer: %s\n", what);
    std::abort();
}

struct PodStream {
    std::string prefix;
    PodLineFramer framer;
    std::string& sent;    // every byte pushed
    std::string& passed;  // every byte passed on
};

// Whether the boundary before text[at] falls inside a well-formed character.
bool inside_character(std::string_view text, std::size_t at) {
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const auto lead = static_cast<unsigned char>(text[at - back]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length <= back || at - back + length > text.size()) continue;
        if (g_utf8_validate_len(text.data() + at - back, length, nullptr)) return true;
    }
    return false;
}

void check_whole_lines(const PodStream& pod, std::string_view out) {
    if (!out.empty() && out.back() != '\n') fail("passed on a partial line");
    if (pod.framer.pending() > LIMIT) fail("kept more than the line limit");
}

NOT_TRACED void check_stream(const PodStream& pod) {
    std::string_view lines = pod.passed;
    const std::string_view sent = pod.sent;
    std::size_t at = 0;  // how much of `sent` the lines so far account for
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');  // never npos: checked per push
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + 1);
        if (!line.starts_with(pod.prefix)) fail("line without its prefix");
        line.remove_prefix(pod.prefix.size());
        if (sent.substr(at, line.size()) != line) fail("line differs from the bytes sent");
        at += line.size();
        if (at < sent.size() && sent[at] == '\n') {
            ++at;
        } else if (at < sent.size()) {
            if (line.size() > LIMIT || line.size() + 3 < LIMIT) fail("line cut short of the line limit");
            if (inside_character(sent, at)) fail("long line cut inside a character");
        } else if (!lines.empty()) {
            fail("lines passed on beyond the bytes sent");
        }
    }
    if (at != sent.size()) fail("bytes sent were not passed on");
}

// `unit` repeated to `length` bytes.
NOT_TRACED void repeat(std::string& out, const std::string& unit, std::size_t length) {
    out.assign(unit);
    while (out.size() < length) out.append(out);
    out.resize(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const std::array<const char*, 3> names = {"web-7d9f8b6c4-x2k4p", "web-7d9f8b6c4-q8zl1", "db"};
    // Kept from run to run, so that runs with long lines reuse their memory.
    static std::array<std::string, names.size()> sent, passed;
    static std::string piece;

    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, names.size());
    const bool prefixed = count > 1 || in.ConsumeBool();
    std::vector<PodStream> pods;
    for (std::size_t i = 0; i < count; ++i) {
        std::string prefix = prefixed ? pod_prefix(names[i]) : std::string();
        sent[i].clear();
        passed[i].clear();
        pods.push_back(PodStream{prefix, PodLineFramer(prefix), sent[i], passed[i]});
    }

    bool long_run_done = false;
    while (in.remaining_bytes() > 0) {
        PodStream& pod = pods[in.ConsumeIntegralInRange<std::size_t>(0, count - 1)];
        // One long run at most: each costs milliseconds. Asked for with a value of the middle,
        // not an end of the range: an exhausted provider answers the smallest, and mutations
        // favour 0x00 and 0xFF.
        if (!long_run_done && in.ConsumeIntegral<std::uint8_t>() == 'L') {
            long_run_done = true;
            std::string unit = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 4));
            if (unit.empty()) unit = "x";
            // Without line feeds: a megabyte of short lines costs a thousand times what the short
            // pieces cost and shows nothing they do not.
            std::replace(unit.begin(), unit.end(), '\n', ' ');
            const std::size_t length =
                LIMIT * in.ConsumeIntegralInRange<std::size_t>(1, 2) + in.ConsumeIntegralInRange<std::size_t>(0, 32) - 16;
            repeat(piece, unit, length);
        } else {
            const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 64));
            piece.assign(bytes.data(), bytes.size());  // a copy: moving in would drop the kept memory
        }
        std::string out = pod.framer.push(piece);
        pod.sent += piece;
        check_whole_lines(pod, out);
        pod.passed += out;
    }
    for (auto& pod : pods) {
        const std::size_t left = pod.framer.pending();
        std::string out = pod.framer.finish();
        if (out.size() != (left == 0 ? 0 : pod.prefix.size() + left + 1)) fail("finish passed on the wrong amount");
        check_whole_lines(pod, out);
        if (pod.framer.pending() != 0) fail("finish kept bytes");
        pod.passed += out;
        check_stream(pod);
    }
    return 0;
}
