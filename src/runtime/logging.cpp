/*
 * Reads a YAML logging configuration into a Config (pattern, default level, per-target levels,
 * sinks), installs it under a global mutex, and hands out one cached spdlog logger per target
 * name. init parses before taking the lock, so a failed parse leaves whatever was installed
 * before. A successful parse replaces the configuration and empties the cache, so loggers fetched
 * afterwards are rebuilt with the new sinks and levels. Loggers handed out earlier keep the ones
 * they were made with. Before any init, or after reset, each logger writes to a null sink at level
 * off.
 */
#include "runtime/logging.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace corvane::logging {
namespace {

// The pattern and info level apply when the file leaves them out. std::less<> lets targets be
// searched by string_view without building a string. Every logger made from this configuration
// shares the same sink objects.
struct Config {
    std::string pattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %n: %v";
    spdlog::level::level_enum level = spdlog::level::info;
    std::map<std::string, spdlog::level::level_enum, std::less<>> targets;
    std::vector<spdlog::sink_ptr> sinks;
};

// Guards both g_config and g_loggers; functions ending in _locked expect it to be held.
std::mutex g_mutex;
std::optional<Config> g_config;
std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> g_loggers;

// Only these six lower-case names are accepted, matched exactly, so "Info" or "warning" throws
// like a list or map would.
spdlog::level::level_enum parse_level(const YAML::Node& node) {
    static const std::map<std::string, spdlog::level::level_enum> names = {
        {"error", spdlog::level::err}, {"warn", spdlog::level::warn},
        {"info", spdlog::level::info}, {"debug", spdlog::level::debug},
        {"trace", spdlog::level::trace}, {"off", spdlog::level::off}};
    if (!node.IsScalar()) throw std::runtime_error("level must be a string");
    auto it = names.find(node.Scalar());
    if (it == names.end()) throw std::runtime_error("unknown level '" + node.Scalar() + "'");
    return it->second;
}

// Throws at the second occurrence of any key, naming `what` and the key.
void check_unique_keys(const YAML::Node& map, const char* what) {
    std::set<std::string> seen;
    for (const auto& kv : map) {
        if (!seen.insert(kv.first.as<std::string>()).second)
            throw std::runtime_error(std::string("duplicate key in ") + what + ": " +
                                     kv.first.as<std::string>());
    }
}

// Zero documents, or more than one, are refused. Top-level keys other than the four read here are
// ignored, not rejected.
Config parse(const std::filesystem::path& file) {
    auto docs = YAML::LoadAllFromFile(file.string());
    if (docs.size() != 1) throw std::runtime_error("expected exactly one YAML document");
    const YAML::Node& root = docs.front();
    if (!root.IsMap()) throw std::runtime_error("configuration must be a mapping");
    check_unique_keys(root, "configuration");

    Config cfg;
    if (auto p = root["pattern"]) {
        if (!p.IsScalar()) throw std::runtime_error("pattern must be a string");
        cfg.pattern = p.Scalar();
    }
    if (auto l = root["level"]) cfg.level = parse_level(l);
    if (auto t = root["targets"]) {
        if (!t.IsMap()) throw std::runtime_error("targets must be a mapping");
        check_unique_keys(t, "targets");
        for (const auto& kv : t) cfg.targets.emplace(kv.first.as<std::string>(), parse_level(kv.second));
    }
    // A missing, non-list or empty outputs throws. A file sink opens its file here, during
    // parsing, so an unopenable path fails init like a syntax error.
    auto outputs = root["outputs"];
    if (!outputs || !outputs.IsSequence() || outputs.size() == 0)
        throw std::runtime_error("outputs must be a non-empty list");
    for (const auto& out : outputs) {
        if (out.IsScalar() && out.Scalar() == "stderr") {
            cfg.sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        } else if (out.IsScalar() && out.Scalar() == "stdout") {
            cfg.sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        } else if (out.IsMap() && out["file"] && out["file"].IsScalar()) {
            cfg.sinks.push_back(
                std::make_shared<spdlog::sinks::basic_file_sink_mt>(out["file"].Scalar()));
        } else {
            throw std::runtime_error("unknown output (use stderr, stdout or file: PATH)");
        }
    }
    // The pattern is set on the sinks, not the loggers, so every logger sharing them prints the
    // same layout.
    for (auto& sink : cfg.sinks) sink->set_pattern(cfg.pattern);
    return cfg;
}

// Caller holds g_mutex. Example: with targets {corvane: debug}, "corvane::log_text_view" misses,
// is cut to "corvane" and gets debug; a name without "::" that is not listed gets the default
// level.
spdlog::level::level_enum level_for_locked(std::string_view target) {
    if (!g_config) return spdlog::level::off;
    std::string_view probe = target;
    while (true) {
        if (auto it = g_config->targets.find(probe); it != g_config->targets.end()) return it->second;
        auto cut = probe.rfind("::");
        if (cut == std::string_view::npos) break;
        probe = probe.substr(0, cut);
    }
    return g_config->level;
}

}  // namespace

// A failing exists() counts as absent. With an empty `user`, `local` is returned without checking
// the second path.
std::filesystem::path choose_config(const std::filesystem::path& local, const std::filesystem::path& user) {
    std::error_code ec;
    if (std::filesystem::exists(local, ec) || user.empty()) return local;
    return std::filesystem::exists(user, ec) ? user : local;
}

std::optional<Error> init(const std::filesystem::path& config_file) {
    Config cfg;
    try {
        cfg = parse(config_file);
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
    std::lock_guard lock(g_mutex);
    // The swap happens only after a whole successful parse, so get never sees a half-built
    // configuration.
    g_config = std::move(cfg);
    g_loggers.clear();
    return std::nullopt;
}

void reset() {
    std::lock_guard lock(g_mutex);
    g_config.reset();
    g_loggers.clear();
}

spdlog::level::level_enum level_for(std::string_view target) {
    std::lock_guard lock(g_mutex);
    return level_for_locked(target);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::lock_guard lock(g_mutex);
    std::string key(target);
    // Later calls for the same target return this cached logger, whatever its level.
    if (auto it = g_loggers.find(key); it != g_loggers.end()) return it->second;
    std::shared_ptr<spdlog::logger> logger;
    if (g_config) {
        logger = std::make_shared<spdlog::logger>(key, g_config->sinks.begin(), g_config->sinks.end());
    } else {
        logger = std::make_shared<spdlog::logger>(key, std::make_shared<spdlog::sinks::null_sink_mt>());
    }
    logger->set_level(level_for_locked(target));
    // Flushing from trace up flushes after every record, so nothing is lost if the program dies.
    logger->flush_on(spdlog::level::trace);
    g_loggers.emplace(std::move(key), logger);
    return logger;
}

}  // namespace corvane::logging
