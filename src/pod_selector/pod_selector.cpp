#include "pod_selector/pod_selector.hpp"

#include "kube/api/client_cache.hpp"
#include "kube/auth/exec_credential.hpp"
#include "pod_selector/blocking_run.hpp"
#include "pod_selector/pod_list.hpp"
#include "pod_selector/pod_names.hpp"
#include "pod_selector/since_span.hpp"
#include "runtime/fatal.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "view/show_error_msg.hpp"

#include <chrono>
#include <filesystem>
#include <variant>

namespace corvane {
namespace {

auto pod_log() { return logging::get(log_target::POD_SELECTOR); }

bool any_configuration_file() {
    auto paths = kube::KubeConfig::paths();
    if (auto* list = std::get_if<std::vector<std::filesystem::path>>(&paths)) {
        std::error_code ec;
        for (const auto& path : *list)
            if (std::filesystem::exists(path, ec)) return true;
    }
    return false;
}

// The requests run on a copy of the client, owned by the coroutine; each is given up after
// REQUEST_TIMEOUT (the client is shared with the tabs, whose streams have no such limit).
boost::asio::awaitable<Result<std::vector<kube::Namespace>>> list_namespaces(kube::KubeClient client) {
    co_return co_await client.get_namespaces(PodSelector::REQUEST_TIMEOUT);
}

boost::asio::awaitable<Result<std::vector<kube::Pod>>> list_pods(kube::KubeClient client,
                                                                 std::string namespace_) {
    co_return co_await client.get_pods(std::move(namespace_), PodSelector::REQUEST_TIMEOUT);
}

}  // namespace

PodSelector::PodSelector(UiSender sender, ErrorReporter show_error, const RuleLibrary* rule_library)
    : dialog_(sender, rule_library ? rule_library->new_tab_rules() : get_default_highlighters()),
      sender_(std::move(sender)),
      show_error_(show_error ? std::move(show_error) : ErrorReporter(show_error_msg)),
      rule_library_(rule_library),
      rules_revision_(rule_library ? rule_library->revision() : 0) {}

void PodSelector::handle(PodSelectorMessage msg) {
    std::visit([this](auto&& m) { (*this)(std::move(m)); }, std::move(msg));
}

void PodSelector::operator()(pod_selector_msg::Show) {
    // The rules new tabs start with changed since the dialog took them: it takes them again.
    if (rule_library_ && rule_library_->revision() != rules_revision_) {
        rules_revision_ = rule_library_->revision();
        dialog_.rules_view.replace_all(rule_library_->new_tab_rules());
    }
    auto& combo = dialog_.cluster_combo;
    combo.remove_all();
    // Without a readable configuration the dialog opens with no cluster to pick.
    auto config = kube::ClientCache::instance().configuration();
    if (auto* loaded = std::get_if<kube::KubeConfig>(&config)) {
        for (const auto& context : loaded->contexts) combo.append(context.name, context.name);
        // Selecting emits "changed" and so ContextSelected; for the remembered context that
        // changes nothing, which keeps the lists and checks of the previous showing.
        combo.set_active_id(context_ ? *context_ : loaded->current_context);
    }
    // A file that exists but cannot be read is reported (the text names it); with no file at all
    // there is nothing to report and the dialog opens with no cluster to pick.
    if (auto* error = std::get_if<Error>(&config); error && any_configuration_file()) show_error_(error->message);
    dialog_.window.show_all();
    // Pods come and go: a namespace chosen before is listed afresh at every showing (after
    // the dialog is up, so a slow cluster does not delay it).
    if (client_ && namespace_) load_pods();
}

void PodSelector::operator()(const pod_selector_msg::ContextSelected& msg) {
    if (context_ == msg.context) return;
    context_ = msg.context;
    // Nothing of the previous cluster stays: neither listed nor remembered, so that Confirm
    // cannot send the new context with the old namespace or pods.
    client_.reset();
    namespace_.reset();
    checked_before_.clear();
    dialog_.pod_store->clear();
    dialog_.container_store->clear();
    dialog_.namespace_store->clear();

    auto client = kube::ClientCache::instance().client(msg.context);
    if (auto* error = std::get_if<Error>(&client)) {
        pod_log()->error("Could not get k8s client: {}", kube::without_plugin_output(error->message));
        show_error_(error->message);
        return;
    }
    client_ = std::move(std::get<kube::KubeClient>(client));
    dialog_.header.set_subtitle(client_->certificate_verified() ? "" : "Server certificate NOT verified (insecure-skip-tls-verify)");

    auto namespaces = blocking_run(list_namespaces(*client_));
    if (auto* error = std::get_if<Error>(&namespaces)) {
        pod_log()->error("Could not get namespaces for {}: {}", msg.context, kube::without_plugin_output(error->message));
        show_error_(error->message);
        return;
    }
    const auto& column = namespace_list_columns().name;
    for (const auto& ns : std::get<std::vector<kube::Namespace>>(namespaces)) {
        // A namespace without a name could not be asked for its pods.
        if (!ns.metadata.name) continue;
        (*dialog_.namespace_store->append())[column] = *ns.metadata.name;
    }
    // When it exists, "changed" queues NamespaceSelected("default").
    dialog_.namespace_combo.set_active_id("default");
}

void PodSelector::operator()(const pod_selector_msg::NamespaceSelected& msg) {
    // A selection made for an earlier context may arrive after another context was chosen:
    // only a namespace listed for the chosen context is taken.
    if (!namespace_listed(msg.ns)) {
        pod_log()->debug("Namespace {} is not one of the chosen context; ignored", msg.ns);
        return;
    }
    if (namespace_ != msg.ns) {
        dialog_.pod_store->clear();  // rows (and checks) of another namespace go
        checked_before_.clear();
    }
    namespace_ = msg.ns;
    load_pods();
}

void PodSelector::operator()(const pod_selector_msg::FilterChanged& msg) { dialog_.set_pod_filter(msg.text); }

void PodSelector::operator()(pod_selector_msg::IncludeReplicas msg) {
    include_replicas_ = msg.on;
    load_pods();
}

void PodSelector::operator()(pod_selector_msg::SeparateTabs msg) { separate_tabs_ = msg.on; }

void PodSelector::operator()(pod_selector_msg::Timestamps msg) { timestamps_ = msg.on; }

void PodSelector::operator()(const pod_selector_msg::SinceUnit& msg) { unit_seconds_ = unit_seconds_of(msg.unit_id); }

void PodSelector::operator()(pod_selector_msg::SinceValue msg) { amount_ = msg.value; }

void PodSelector::operator()(pod_selector_msg::Confirm) {
    dialog_.window.hide();
    std::vector<std::string> pods = checked_pods(dialog_.pod_store);
    auto read = dialog_.rules_view.get_highlighter();
    std::vector<Highlighter> rules;
    if (auto* list = std::get_if<std::vector<Highlighter>>(&read)) rules = std::move(*list);
    if (!context_ || !namespace_) return;

    update_excluded(dialog_.container_store, excluded_containers_);
    KubernetesSource source{{}, *context_, *namespace_, since_seconds(unit_seconds_, amount_)};
    // With "Include replicas" the rows name workloads, and the tabs follow all their pods.
    source.by_workload = include_replicas_;
    source.timestamps = timestamps_;
    source.excluded_containers.assign(excluded_containers_.begin(), excluded_containers_.end());
    auto send = [&](std::vector<std::string> names) {
        source.pods = std::move(names);
        // Fails only once the dispatcher is gone.
        // A tab that already shows these pods is shown instead of a second one like it.
        if (!sender_.send(ui_msg::CreateTab{TabSpec{rules, source}, true})) fatal("Could not send create tab msg");
    };
    if (separate_tabs_) {
        for (auto& pod : pods) send({std::move(pod)});
    } else {
        send(std::move(pods));
    }
}

void PodSelector::operator()(pod_selector_msg::Close) { dialog_.window.hide(); }

void PodSelector::load_pods() {
    if (!client_) {
        pod_log()->error("Could not get pods: No k8s client");
        return;
    }
    // Until one of the cluster's namespaces is chosen there is nothing to list.
    if (!namespace_) return;
    // The context's client as it is now: a configuration edited meanwhile is taken.
    if (context_)
        if (auto current = kube::ClientCache::instance().client(*context_); std::holds_alternative<kube::KubeClient>(current))
            client_ = std::move(std::get<kube::KubeClient>(current));
    const std::string& ns = *namespace_;
    pod_log()->info("Loading pods for namespace: {}", ns);
    // The rows go as soon as the listing starts: rows of an earlier listing could be checked
    // and opened while the cluster no longer answers. Their checks come back on the new rows.
    if (!dialog_.pod_store->children().empty()) {
        auto checked = checked_pods(dialog_.pod_store);
        checked_before_ = std::set<std::string>(checked.begin(), checked.end());
    }
    update_excluded(dialog_.container_store, excluded_containers_);
    dialog_.pod_store->clear();
    dialog_.container_store->clear();
    auto pods = blocking_run(list_pods(*client_, ns));
    if (auto* error = std::get_if<Error>(&pods)) {
        pod_log()->error("Could not get pods: {}", kube::without_plugin_output(error->message));
        show_error_("Could not list the pods of namespace '" + ns + "': " + error->message);
        return;
    }
    const auto& listed = std::get<std::vector<kube::Pod>>(pods);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    fill_pod_store(dialog_.pod_store, pod_list_rows(listed, include_replicas_), now);
    check_pods(dialog_.pod_store, checked_before_);
    fill_container_store(dialog_.container_store, container_names(listed), excluded_containers_);
}

bool PodSelector::namespace_listed(const std::string& name) const {
    const auto& column = namespace_list_columns().name;
    for (const auto& row : dialog_.namespace_store->children())
        if (row.get_value(column).raw() == name) return true;
    return false;
}

}  // namespace corvane
