/*
 * Builds the one-line error text for a non-2xx API answer from the status code, a fixed reason
 * phrase for common codes, and the message of a Kubernetes Status body when the body parses as
 * one.
 */
#include "kube/api/api_status.hpp"

#include <nlohmann/json.hpp>

namespace corvane::kube {
namespace {

const char* reason_phrase(unsigned status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        // Other codes get no phrase and show as the bare number.
        default: return nullptr;
    }
}

// A Status message is one line of the server's words; keep it one bounded line.
std::string one_line(std::string text) {
    constexpr std::size_t limit = 300;
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (text.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        text = text.substr(0, cut) + "…";
    }
    return text;
}

}  // namespace

std::string status_error_text(unsigned status, std::string_view body) {
    std::string text = std::to_string(status);
    if (const char* phrase = reason_phrase(status)) text += std::string(" ") + phrase;
    // Parsed without exceptions: a body that is not JSON yields a discarded value, which is not an
    // object, so only the code and phrase are returned.
    auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_object()) {
        auto kind = doc.find("kind");
        auto message = doc.find("message");
        if (kind != doc.end() && *kind == "Status" && message != doc.end() && message->is_string()) {
            std::string words = one_line(message->get<std::string>());
            if (!words.empty()) text += ": " + words;
        }
    }
    return text;
}

}  // namespace corvane::kube
