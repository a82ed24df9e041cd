#pragma once
// How the pod selector dialog's widgets report a change: a PodSelectorMsg on the UI channel.

#include "model/ui_channel.hpp"

namespace corvane {

// Wraps `msg` into PodSelectorMsg and sends it; when the channel is gone the message is dropped
// and "Could not send msg: ..." is logged (target corvane).
void send_pod_selector_msg(const UiSender& sender, PodSelectorMessage msg);

}  // namespace corvane
