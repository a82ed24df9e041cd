/*
 * Wraps pod selector messages for the UI channel and logs an error on the program target when
 * sending fails.
 */
#include "pod_selector/pod_selector_sender.hpp"

#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"

namespace corvane {

void send_pod_selector_msg(const UiSender& sender, PodSelectorMessage msg) {
    if (!sender.send(ui_msg::PodSelectorMsg{std::move(msg)}))
        logging::get(log_target::PROGRAM)->error("Could not send msg: the receiving end is gone");
}

}  // namespace corvane
