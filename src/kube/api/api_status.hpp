#pragma once
// The words for an API server's non-2xx answer: "401 Unauthorized", "403 Forbidden: <the
// Status object's message>". Never the body itself when it is not a Status object (it may be
// anything a proxy in between sends).

#include <string>
#include <string_view>

namespace corvane::kube {

// `status` is the HTTP status code, `body` the answer's body.
std::string status_error_text(unsigned status, std::string_view body);

}  // namespace corvane::kube
