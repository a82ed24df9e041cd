#pragma once
// PodSelector: the state behind the pod selector dialog and the handling of its messages.
// The user picks a cluster (a context of ~/.kube/config), a namespace, some pods, the span of
// history and the rules the new tabs start with; "Ok" sends one CreateTab per pod (or one for
// all of them). Cluster requests are waited for in a nested main loop (blocking_run), with a
// 5 s limit, so the window stays responsive.
//
// The lists only ever show what belongs to the chosen cluster: choosing another one empties
// them and forgets the namespace before anything is requested, so a cluster that cannot be
// reached leaves them empty, and "Ok" sends nothing until a namespace of that cluster is chosen.
//
// Main thread only. Log records use the target corvane::pod_selector.

#include "kube/api/kube_client.hpp"
#include "model/ui_channel.hpp"
#include "pod_selector/pod_selector_dialog.hpp"
#include "rules/rule_library.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace corvane {

class PodSelector {
public:
    // How the client asks the cluster: every request ends after this long at the latest.
    static constexpr std::chrono::seconds REQUEST_TIMEOUT{5};

    // Shows a failure the user has to know about; show_error_msg in the program.
    using ErrorReporter = std::function<void(const std::string&)>;

    // Builds the dialog, hidden. `sender` carries both the dialog's own messages and the
    // CreateTab messages of Confirm. The dialog's rules start as `rule_library`'s defaults (the
    // built-in ones without it) and follow them when they change, at the next showing.
    explicit PodSelector(UiSender sender, ErrorReporter show_error = {}, const RuleLibrary* rule_library = nullptr);
    PodSelector(const PodSelector&) = delete;
    PodSelector& operator=(const PodSelector&) = delete;

    void handle(PodSelectorMessage msg);

    PodSelectorDialog& dialog() { return dialog_; }
    // The remembered choices (tests).
    const std::optional<std::string>& context() const { return context_; }
    const std::optional<std::string>& chosen_namespace() const { return namespace_; }

    // (Re)fills the pod and container lists for the chosen namespace (nothing while none is
    // chosen): the rows go at once, a failed listing is reported; checked pods and left-out
    // containers stay so when listed again.
    void load_pods();

private:
    void operator()(pod_selector_msg::Show);
    void operator()(const pod_selector_msg::ContextSelected& msg);
    void operator()(const pod_selector_msg::NamespaceSelected& msg);
    void operator()(const pod_selector_msg::FilterChanged& msg);
    void operator()(pod_selector_msg::IncludeReplicas msg);
    void operator()(pod_selector_msg::SeparateTabs msg);
    void operator()(pod_selector_msg::Timestamps msg);
    void operator()(const pod_selector_msg::SinceUnit& msg);
    void operator()(pod_selector_msg::SinceValue msg);
    void operator()(pod_selector_msg::Confirm);
    void operator()(pod_selector_msg::Close);

    bool namespace_listed(const std::string& name) const;

    PodSelectorDialog dialog_;
    UiSender sender_;
    ErrorReporter show_error_;
    std::optional<kube::KubeClient> client_;  // of the chosen context
    std::optional<std::string> namespace_;
    std::optional<std::string> context_;
    std::uint32_t unit_seconds_ = 60;
    std::uint32_t amount_ = 10;
    bool separate_tabs_ = true;
    bool include_replicas_ = true;
    bool timestamps_ = false;
    // The pods checked when the rows were last cleared for a listing: checked again when listed.
    std::set<std::string> checked_before_;
    // Containers the user left out, by name; kept while other pods are listed.
    std::set<std::string> excluded_containers_;
    const RuleLibrary* rule_library_;
    std::uint64_t rules_revision_ = 0;  // of the library's defaults the dialog's rules are

};

}  // namespace corvane
