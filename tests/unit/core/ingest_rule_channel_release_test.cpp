// The end of a tab's rule channel: the sender that goes last frees the channel. Only a sanitizer
// sees the fault (scripts/tsan reports it as a heap-use-after-free and an unlock of a destroyed
// mutex); in a plain build the test passes either way.

#include "ingest/rule_channel.hpp"

#include <gtest/gtest.h>

#include <utility>

using namespace corvane;

TEST(RuleChannel, SenderThatOutlivesTheReceiverUnlocksNoFreedMutex) {
    // A tab whose reader could not be opened keeps its sender after the receiver is gone; so does
    // a tab whose task has taken its stop request. The sender then held the channel's mutex while
    // dropping the last reference to the channel, and unlocked it after it was freed.
    for (bool stop_sent : {false, true}) {
        auto [sender, receiver] = make_rule_channel();
        if (stop_sent) sender.send_stop();
        { RuleReceiver gone = std::move(receiver); }
        sender.data_taken();
        { RuleSender gone = std::move(sender); }
    }
}
