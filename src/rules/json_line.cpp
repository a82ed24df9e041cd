#include "rules/json_line.hpp"

#include "rules/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvane {
namespace {

// A scanner of its own rather than a JSON library's document: a record is read once, its
// strings decoded straight into the output and its nested values copied compactly, about ten
// times faster than building a document first (which matters at hundreds of thousands of lines
// a second).

// The names under which a record's time, level and message are found, best first: "ts", "time",
// "timestamp", "@timestamp"; "level", "lvl", "severity"; "msg", "message" (see role_of).
enum class Role { None, Time, Level, Message };
struct KeyRole {
    Role role = Role::None;
    int rank = -1;  // among the names of its role
};

template <std::size_t N>
bool named(std::string_view key, const char (&name)[N]) {
    return std::memcmp(key.data(), name, N - 1) == 0;  // the caller has checked the length
}

// What a member's key names. Told apart by length first: this runs for every member of every
// record.
KeyRole role_of(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (named(key, "ts")) return {Role::Time, 0};
            break;
        case 3:
            if (named(key, "lvl")) return {Role::Level, 1};
            if (named(key, "msg")) return {Role::Message, 0};
            break;
        case 4:
            if (named(key, "time")) return {Role::Time, 1};
            break;
        case 5:
            if (named(key, "level")) return {Role::Level, 0};
            break;
        case 7:
            if (named(key, "message")) return {Role::Message, 1};
            break;
        case 8:
            if (named(key, "severity")) return {Role::Level, 2};
            break;
        case 9:
            if (named(key, "timestamp")) return {Role::Time, 2};
            break;
        case 10:
            if (named(key, "@timestamp")) return {Role::Time, 3};
            break;
        default:
            break;
    }
    return {};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A record's text as it is shown, written without a check for room at every piece: room for the
// most that a record of the line's length can come to is made first (see record_bound). Grows
// by the std::string operations the formatting uses.
class RecordRoom {
public:
    // Empties it, with room for `bound` bytes.
    void reset(std::size_t bound) {
        if (capacity_ < bound) {
            capacity_ = std::max(bound, 2 * capacity_);
            buffer_.reset(new char[capacity_]);  // not filled: every byte is written before it is read
        }
        end_ = buffer_.get();
    }
    RecordRoom& operator+=(char c) {
        *end_++ = c;
        return *this;
    }
    RecordRoom& operator+=(std::string_view s) { return append(s.data(), s.size()); }
    RecordRoom& append(std::string_view s) { return append(s.data(), s.size()); }
    RecordRoom& append(const char* p, std::size_t n) {
        // Most pieces are a few bytes: two loads that may overlap copy them without a call.
#if defined(__SSE2__)
        if (n > 16 && n <= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(end_), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(end_ + n - 16), b);
            end_ += n;
            return *this;
        }
#endif
        if (n <= 16) {
            if (n >= 8) {
                std::uint64_t a, b;
                std::memcpy(&a, p, 8);
                std::memcpy(&b, p + n - 8, 8);
                std::memcpy(end_, &a, 8);
                std::memcpy(end_ + n - 8, &b, 8);
            } else if (n >= 4) {
                std::uint32_t a, b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, p + n - 4, 4);
                std::memcpy(end_, &a, 4);
                std::memcpy(end_ + n - 4, &b, 4);
            } else {
                for (std::size_t i = 0; i < n; ++i) end_[i] = p[i];
            }
        } else {
            std::memcpy(end_, p, n);
        }
        end_ += n;
        return *this;
    }
    RecordRoom& append(std::size_t n, char c) {
        std::memset(end_, c, n);
        end_ += n;
        return *this;
    }
    std::size_t size() const { return static_cast<std::size_t>(end_ - buffer_.get()); }
    bool empty() const { return end_ == buffer_.get(); }
    operator std::string_view() const { return {buffer_.get(), size()}; }

private:
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    char* end_ = nullptr;
};

// `s` as a JSON string, quotes included, compact: the escapes JSON needs, UTF-8 as it is.
template <class Out>
void append_quoted(Out& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Whether `s` holds a control character (below 0x20, or DEL).
bool has_control(std::string_view s) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed compares: bytes from 0x80 up are below 0x20 too, and looked at again one by one.
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
        if (_mm_movemask_epi8(odd) != 0) break;
    }
#endif
    for (; i < s.size(); ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

// `s` on one line: control characters written as escapes.
template <class Out>
void append_one_line(Out& out, std::string_view s) {
    if (!has_control(s)) {
        out.append(s);
        return;
    }
    // Runs of ordinary characters go in at once.
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) continue;
        out.append(s.data() + from, i - from);
        from = i + 1;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(u));
            out += escaped;
        }
    }
    out.append(s.data() + from, s.size() - from);
}

bool needs_quotes(std::string_view s) {
    if (s.empty()) return true;
    for (char c : s)
        if (is_space(c) || c == '=' || c == '"') return true;
    return false;
}

// One member's value as found: a string (decoded) or the compact text of anything else. The text
// is a view of the line itself where it can be (a string without escapes, a number), or of the
// scanner's own room, which the next member reuses.
// What is known of a string from reading it, so that it is not looked at again when shown:
// whether it may hold control characters (only an escape or a DEL brings one in), and whether it
// needs quotes as a value (see needs_quotes).
struct StringTraits {
    bool control = false;
    bool quote = false;
};

struct Value {
    bool is_string = false;
    std::string_view text{};
    StringTraits traits{};  // of the text; `control` also for a value that is no string
    bool key_control = false;  // whether the member's key may hold control characters
};

// For the 16 bytes at p: bit k of `stops` set when byte k ends a run of plain string characters
// ('"', '\\', a control character, DEL or a non-ASCII byte), and of `spaces` when it is a space
// or '=' (a value that holds one is shown in quotes).
#if defined(__SSE2__)
inline unsigned string_stops(const char* p, unsigned& spaces) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),  // signed: non-ASCII too
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f))));
    spaces = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('=')))));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

class Scanner {
public:
    explicit Scanner(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

    // Reads the object the text must be, member by member; false when it is not exactly one.
    template <typename OnMember>
    bool object(OnMember&& on_member) {
        // A byte order mark, as the first line of a file may start with.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
        skip_space();
        if (!take('{')) return false;
        skip_space();
        if (!take('}')) {
            std::string_view key;
            Value value;
            do {
                skip_space();
                StringTraits key_traits;
                if (!string_view(key, key_room_, key_traits)) return false;
                value.key_control = key_traits.control;
                skip_space();
                if (!take(':')) return false;
                skip_space();
                if (!member_value(value)) return false;
                on_member(key, value);
                skip_space();
            } while (take(','));
            if (!take('}')) return false;
        }
        skip_space();
        return p_ == end_;
    }

private:
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

    bool hex4(std::uint32_t& value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Skips the plain characters of a string at p_: printable ASCII other than '"', '\\' and
    // DEL. Notes in `spaced` whether one was a space or '='.
    [[gnu::always_inline]] void skip_plain(bool& spaced) {
#if defined(__SSE2__)
        while (end_ - p_ >= 16) {
            unsigned spaces = 0;
            const unsigned stops = string_stops(p_, spaces);
            if (stops != 0) {
                const int at = __builtin_ctz(stops);
                spaced = spaced || (spaces & ((1u << at) - 1)) != 0;
                p_ += at;
                return;
            }
            spaced = spaced || spaces != 0;
            p_ += 16;
        }
#endif
        for (; p_ != end_; ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) break;
            spaced = spaced || c == ' ' || c == '=';
        }
    }

    // A string at p_ as `view`: of the line itself when it has no escapes (most have none), else
    // decoded into `room`. UTF-8 checked. `traits` tells what it holds.
    [[gnu::always_inline]] bool string_view(std::string_view& view, std::string& room, StringTraits& traits) {
        if (!take('"')) return false;
        const char* start = p_;
        bool spaced = false;
        bool del = false;
        for (;;) {
            skip_plain(spaced);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                view = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                // Without escapes a string holds no control character but DEL, and no quote.
                traits = {del, spaced || view.empty()};
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') break;
            del = del || c == 0x7f;
            const std::size_t len =
                utf8::sequence_length(reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
            if (len == 0) return false;
            p_ += len;
        }
        room.assign(start, p_);
        if (!string_rest(room)) return false;
        view = room;
        traits = {has_control(view), needs_quotes(view)};
        return true;
    }

    // A string at p_, decoded onto `out`: escapes resolved, UTF-8 checked.
    bool string(std::string& out) {
        if (!take('"')) return false;
        return string_rest(out);
    }

    // The rest of a string whose opening quote has been taken, decoded onto `out`.
    bool string_rest(std::string& out) {
        bool spaced = false;  // not needed here
        for (;;) {
            const char* run = p_;
            skip_plain(spaced);
            out.append(run, p_);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == 0x7f) {
                out += static_cast<char>(c);
                ++p_;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t len =
                    utf8::sequence_length(reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
                if (len == 0) return false;
                out.append(p_, len);
                p_ += len;
                continue;
            }
            ++p_;  // the backslash
            if (p_ == end_) return false;
            switch (*p_++) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    // Past a number, true, false or null at p_.
    bool scalar() {
        for (std::string_view word : {"true", "false", "null"}) {
            if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::string_view(p_, word.size()) == word) {
                p_ += word.size();
                return true;
            }
        }
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    // Any value at p_, copied onto `out` as compact JSON.
    bool compact(std::string& out, int depth) {
        if (p_ == end_) return false;
        if (*p_ == '"') {
            std::string_view s;
            std::string room;
            StringTraits traits;
            if (!string_view(s, room, traits)) return false;
            append_quoted(out, s);
            return true;
        }
        if (*p_ != '{' && *p_ != '[') {
            const char* start = p_;
            if (!scalar()) return false;
            out.append(start, p_);
            return true;
        }
        if (depth >= JSON_LINE_MAX_DEPTH) return false;
        const char close = *p_ == '{' ? '}' : ']';
        const bool is_object = close == '}';
        out += *p_++;
        skip_space();
        if (take(close)) {
            out += close;
            return true;
        }
        do {
            skip_space();
            if (is_object) {
                std::string_view key;
                std::string room;
                StringTraits traits;
                if (!string_view(key, room, traits)) return false;
                append_quoted(out, key);
                skip_space();
                if (!take(':')) return false;
                out += ':';
                skip_space();
            }
            if (!compact(out, depth + 1)) return false;
            skip_space();
            if (p_ != end_ && *p_ == ',') out += ',';
        } while (take(','));
        if (!take(close)) return false;
        out += close;
        return true;
    }

    [[gnu::always_inline]] bool member_value(Value& value) {
        if (p_ != end_ && *p_ == '"') {
            value.is_string = true;
            return string_view(value.text, value_room_, value.traits);
        }
        value.is_string = false;
        if (p_ != end_ && *p_ != '{' && *p_ != '[') {
            // A number or a word: as written, so a view of the line.
            const char* start = p_;
            if (!scalar()) return false;
            value.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
            value.traits = {};
            return true;
        }
        value_room_.clear();
        if (!compact(value_room_, 1)) return false;
        value.text = value_room_;
        value.traits = {true, false};  // a DEL in a nested string is copied as it is
        return true;
    }

    const char* p_;
    const char* end_;
    // Where keys and values with escapes, and nested values, are decoded.
    std::string key_room_;
    std::string value_room_;
};

// A value kept beyond its member: still a view of the line where it was one, else a copy (the
// scanner's room is used again by the next member).
struct KeptValue {
    KeptValue() = default;
    KeptValue(const KeptValue&) = delete;  // its text may be a view of its own copy
    KeptValue& operator=(const KeptValue&) = delete;
    bool is_string = false;
    bool control = true;
    std::string_view text{};
    std::string own{};
    void keep(const Value& value, std::string_view line) {
        is_string = value.is_string;
        control = value.traits.control;
        if (value.text.data() >= line.data() && value.text.data() + value.text.size() <= line.data() + line.size()) {
            text = value.text;
        } else {
            own.assign(value.text);
            text = own;
        }
    }
};

// The member chosen for one of time, level and message: the one whose key comes first in the
// list of names, the first of equal keys.
struct Chosen {
    int rank = -1;
    std::size_t index = 0;
    KeptValue value{};
    void offer(int r, const Value& v, std::string_view line, std::size_t i) {
        if (rank < 0 || r < rank) {
            rank = r;
            index = i;
            value.keep(v, line);
        }
    }
};

}  // namespace

bool is_json_object(std::string_view line) {
    return Scanner(line).object([](std::string_view, const Value&) {});
}

namespace {

void append_member(std::string& out, std::string_view key, bool is_string, std::string_view value) {
    if (!out.empty()) out += ' ';
    append_one_line(out, key);
    out += '=';
    if (is_string && needs_quotes(value))
        append_quoted(out, value);
    else
        append_one_line(out, value);
}

// The same for a member as read, with what is known of it.
template <class Out>
void append_member(Out& out, std::string_view key, const Value& value) {
    if (!out.empty()) out += ' ';
    if (value.key_control)
        append_one_line(out, key);
    else
        out += key;
    out += '=';
    if (value.is_string && value.traits.quote)
        append_quoted(out, value.text);
    else if (value.traits.control)
        append_one_line(out, value.text);
    else
        out += value.text;
}

bool hidden(std::string_view key, const JsonLineFormat& format) {
    for (const std::string& h : format.hidden_keys)
        if (h == key) return true;
    return false;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The columns and then the other members, appended to `text` from its size `base` on.
template <class Out>
void joined(const Chosen& time, const Chosen& level, const Chosen& message, std::string_view rest,
            const JsonLineFormat& format, Out& text, JsonLevel& level_at) {
    const std::size_t base = text.size();
    level_at = {base, base};
    const std::size_t widths[] = {format.time_width, format.level_width, 0};
    const Chosen* columns[] = {&time, &level, &message};
    std::size_t pad = 0;  // owed by the last column, paid only when something follows it
    for (std::size_t c = 0; c < 3; ++c) {
        const Chosen& chosen = *columns[c];
        if (chosen.rank < 0) continue;
        if (text.size() > base) text.append(pad, ' ') += ' ';
        const std::size_t start = text.size();
        if (chosen.value.control)
            append_one_line(text, chosen.value.text);
        else
            text += chosen.value.text;
        if (c == 1) level_at = {start, text.size()};
        pad = 0;
        if (widths[c] > 0) {
            const std::size_t chars = char_count(std::string_view(text).substr(start));
            pad = chars < widths[c] ? widths[c] - chars : 0;
        }
    }
    if (text.size() > base && !rest.empty()) text.append(pad, ' ') += ' ';
    text += rest;
}

// The general way: every member kept until the chosen ones are known.
bool append_keeping_members(std::string_view line, const JsonLineFormat& format, std::string& text, JsonLevel& level_at) {
    struct Member {
        std::string key;
        bool is_string = false;
        std::string value;
    };
    std::vector<Member> members;
    Chosen time, level, message;
    if (!Scanner(line).object([&](std::string_view key, const Value& value) {
            if (hidden(key, format)) return;
            const std::size_t i = members.size();
            const KeyRole named = role_of(key);
            Chosen* chosen = named.role == Role::Time    ? &time
                             : named.role == Role::Level ? &level
                             : named.role == Role::Message ? &message
                                                           : nullptr;
            if (chosen) chosen->offer(named.rank, value, line, i);
            members.push_back({std::string(key), value.is_string, std::string(value.text)});
        }))
        return false;
    std::string rest;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if ((time.rank >= 0 && i == time.index) || (level.rank >= 0 && i == level.index) ||
            (message.rank >= 0 && i == message.index))
            continue;
        append_member(rest, members[i].key, members[i].is_string, members[i].value);
    }
    joined(time, level, message, rest, format, text, level_at);
    return true;
}

// The most a record of `line` can come to as shown: every byte of its members six at most (a DEL
// written as an escape), the separators, quotes and the columns' padding.
std::size_t record_bound(std::string_view line, const JsonLineFormat& format) {
    return 8 * line.size() + 64 + format.time_width + format.level_width;
}

}  // namespace

std::optional<std::string_view> shown_json_record(std::string_view line, const JsonLineFormat& format, JsonLevel& level_at) {
    // The usual record names each of time, level and message once at most: the other members go
    // straight to the output. A better name after a chosen one ("time", then "ts") would put the
    // chosen one back among the others, in its place: the general way does that.
    Chosen time, level, message;
    // The members after the chosen ones, and the record, built anew for every line in the same
    // room.
    thread_local RecordRoom rest;
    thread_local RecordRoom shown;
    const std::size_t bound = record_bound(line, format);
    rest.reset(bound);
    bool displaced = false;
    auto choose = [&](Chosen& chosen, int rank, const Value& value) {
        if (chosen.rank < 0) {
            chosen.rank = rank;
            chosen.value.keep(value, line);
            return true;
        }
        displaced = displaced || rank < chosen.rank;
        return false;
    };
    const bool object = Scanner(line).object([&](std::string_view key, const Value& value) {
        if (displaced) return;
        if (!format.hidden_keys.empty() && hidden(key, format)) return;
        const KeyRole named = role_of(key);
        if (named.role == Role::Time && choose(time, named.rank, value)) return;
        if (named.role == Role::Level && choose(level, named.rank, value)) return;
        if (named.role == Role::Message && choose(message, named.rank, value)) return;
        append_member(rest, key, value);
    });
    if (!object) return std::nullopt;
    if (displaced) {
        thread_local std::string general;
        general.clear();
        if (!append_keeping_members(line, format, general, level_at)) return std::nullopt;
        return general;
    }
    shown.reset(bound);
    joined(time, level, message, rest, format, shown, level_at);
    return shown;
}

bool append_json_record(std::string_view line, const JsonLineFormat& format, std::string& text, JsonLevel& level_at) {
    const auto shown = shown_json_record(line, format, level_at);
    if (!shown) return false;
    level_at.start += text.size();
    level_at.end += text.size();
    text += *shown;
    return true;
}

std::optional<std::string> format_json_line(std::string_view line) {
    std::string text;
    JsonLevel level;
    if (!append_json_record(line, {}, text, level)) return std::nullopt;
    return text;
}

std::vector<std::string> json_keys(std::string_view line) {
    std::vector<std::string> keys;
    if (!Scanner(line).object([&](std::string_view key, const Value&) { keys.emplace_back(key); })) keys.clear();
    return keys;
}

bool mostly_json_objects(const std::vector<std::string_view>& lines) {
    std::size_t lines_seen = 0;
    std::size_t objects = 0;
    for (std::string_view line : lines) {
        if (trimmed(line).empty()) continue;
        ++lines_seen;
        if (is_json_object(line)) ++objects;
    }
    return objects > 0 && objects * 4 >= lines_seen * 3;
}

}  // namespace corvane
