// Parsing arbitrary text as a cluster configuration file, then using what it gave as the program
// does: resolving every context by name and reading the inline certificate and key material.
// Checks: nothing escapes as an exception; every server URL is absolute and an authority never
// comes with an empty path; a context resolves exactly when its name, its cluster and its user
// are each named once and that user is not one kubectl refuses; inline material that decodes is
// UTF-8 text (NUL allowed).
//
// The file name members are cleared before the material is read: the input must not make the
// target open whatever path it names (a FIFO or /dev/zero would stall it).

#include "kube/config/kube_config.hpp"
#include "kube/transport/tls_material.hpp"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace corvane::kube;
using corvane::Error;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_kube_config: %s\n", what);
    std::abort();
}

template <typename T>
std::size_t count_named(const std::vector<T>& list, std::string_view name) {
    std::size_t n = 0;
    for (const auto& entry : list) n += entry.name == name ? 1 : 0;
    return n;
}

bool utf8_with_nul(const std::string& text) {
    std::string_view rest = text;
    for (;;) {
        const auto nul = rest.find('\0');
        const auto piece = rest.substr(0, nul);
        if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
        if (nul == std::string_view::npos) return true;
        rest.remove_prefix(nul + 1);
    }
}

void check_material(const std::optional<std::string>& data) {
    auto text = get_from_b64data_or_file(data, std::nullopt);
    if (is_error(text)) return;
    const auto& value = std::get<std::optional<std::string>>(text);
    if (value && !utf8_with_nul(*value)) fail("decoded material is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = KubeConfig::parse(text);
    if (auto* err = std::get_if<Error>(&parsed)) {
        if (err->message.empty()) fail("failure without a reason");
        return 0;
    }
    const KubeConfig& config = std::get<KubeConfig>(parsed);

    for (const auto& named : config.clusters) {
        const auto& url = named.cluster.server;
        if (!url.has_scheme()) fail("server URL without a scheme");
        if (url.has_authority() && url.encoded_path().empty()) fail("server URL with an authority and no path");
        check_material(named.cluster.certificate_authority_data);
    }

    for (const auto& named : config.contexts) {
        auto resolved = config.context(named.name);
        const bool unique = count_named(config.contexts, named.name) == 1 &&
                            count_named(config.clusters, named.context.cluster) == 1 &&
                            count_named(config.users, named.context.user) == 1;
        if (!unique) {
            if (!is_error(resolved)) fail("context resolution disagrees with the entries");
            continue;
        }
        // A unique context fails only for a user that kubectl refuses too.
        if (is_error(resolved)) {
            const AuthInfo* user = nullptr;
            for (const auto& u : config.users)
                if (u.name == named.context.user) user = &u.user;
            if (!user || !(user->auth_provider || user->exec)) fail("context resolution disagrees with the entries");
            continue;
        }
        const KubeContext& context = std::get<KubeContext>(resolved);
        if (context.name != named.name || context.namespace_ != named.context.namespace_)
            fail("resolved context differs from its entry");
    }
    (void)config.context(config.current_context);

    for (const auto& named : config.users) {
        AuthInfo user = named.user;
        user.client_certificate_file.reset();
        user.client_key_file.reset();
        (void)client_certificate(user);
        (void)client_key(user);
        check_material(user.client_certificate_data);
        check_material(user.client_key_data);
    }
    return 0;
}
