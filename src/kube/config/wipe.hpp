#pragma once
// Secret material (a key, a token, a file holding one) is overwritten before its buffer is
// released, so that it does not linger in freed memory.

#include <string>

namespace corvane::kube {

// Overwrites the text and empties it.
void cleanse(std::string& secret) noexcept;

}  // namespace corvane::kube
