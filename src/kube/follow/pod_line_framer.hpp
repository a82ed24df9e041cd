#pragma once
// Cuts the byte stream of one pod's log into whole lines, so that the tab never sees a line cut
// by the network or a line of one pod broken by text of another. Each line can carry a prefix
// (the pod's label when several pods share a tab).

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::kube {

// The part of a pod name after its last "-", or the whole name when it has none.
std::string pod_label(std::string_view pod_name);
// "[" + label + "]" + TAB: the prefix of every line of a pod that shares its tab.
std::string pod_prefix(std::string_view pod_name);

class PodLineFramer {
public:
    // A line that grows beyond this many bytes without a line feed is passed on as it is (cut at
    // a character boundary), so that a stream without line feeds cannot fill the memory.
    static constexpr std::size_t MAX_LINE = 1024 * 1024;

    explicit PodLineFramer(std::string prefix = {}) : prefix_(std::move(prefix)) {}

    // The complete lines that `chunk` finishes, each with the prefix and its line feed; the
    // incomplete rest is kept for the next call. Empty when no line was completed.
    std::string push(std::string_view chunk);
    // What is left over (a last line without a line feed), with the prefix and a line feed
    // appended; empty when nothing is left.
    std::string finish();

    std::size_t pending() const { return tail_.size(); }

private:
    void emit(std::string& out, std::string_view line) const;

    std::string prefix_;
    std::string tail_;
};

}  // namespace corvane::kube
