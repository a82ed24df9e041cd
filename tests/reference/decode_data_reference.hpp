#pragma once
// The decoding steps carried out one after another, literally, on whole strings. Slow; kept as
// the yardstick that decode_data is tested and fuzzed against.

#include <string>
#include <string_view>

namespace corvane {

std::string decode_data_reference(std::string_view bytes);

}  // namespace corvane
