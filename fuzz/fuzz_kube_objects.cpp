// Decoding arbitrary text as the API's namespace and pod list responses.
// Checks: nothing escapes as an exception and a failure always says why; a body accepted as a
// pod list is also accepted as a namespace list (a pod item asks for everything a namespace item
// does and more); what an accepted body decodes to agrees with a plain, lenient parse of the same
// text: kind, apiVersion, the number of items and their names.

#include "kube/api/kube_objects.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace corvane::kube;
using corvane::Error;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_kube_objects: %s\n", what);
    std::abort();
}

std::optional<std::string> lenient_name(const json& item) {
    auto meta = item.find("metadata");
    if (meta == item.end() || !meta->is_object()) return std::nullopt;
    auto name = meta->find("name");
    if (name == meta->end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

template <typename T>
void agree_with_lenient_parse(std::string_view body, const ListResult<T>& list) {
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) fail("accepted a body that is not a JSON object");
    if (doc.at("kind") != list.kind || doc.at("apiVersion") != list.api_version) fail("envelope differs");
    const json& items = doc.at("items");
    if (!items.is_array() || items.size() != list.items.size()) fail("item count differs");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (lenient_name(items[i]) != list.items[i].metadata.name) fail("item name differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto namespaces = decode_namespace_list(body);
    auto pods = decode_pod_list(body);
    if (auto* err = std::get_if<Error>(&namespaces); err && err->message.empty()) fail("failure without a reason");
    if (auto* err = std::get_if<Error>(&pods); err && err->message.empty()) fail("failure without a reason");
    if (!is_error(pods) && is_error(namespaces)) fail("a pod list that is no namespace list");

    if (auto* list = std::get_if<ListResult<Namespace>>(&namespaces)) agree_with_lenient_parse(body, *list);
    if (auto* list = std::get_if<ListResult<Pod>>(&pods)) agree_with_lenient_parse(body, *list);
    return 0;
}
