// Lists the pods of a namespace through the program's own cluster client, so that the fixture
// checks can hold it next to kubectl: list_pods NAMESPACE [CONTEXT]. The configuration is the
// user's (KUBECONFIG, else ~/.kube/config), the context its current one unless named. Prints one
// pod name a line; on failure the error on standard error and exit status 1.

#include "kube/api/kube_client.hpp"
#include "kube/config/kube_config.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <iostream>
#include <string>

using namespace corvane;

namespace {

template <typename T>
const Error* error_in(const Result<T>& result) {
    return std::get_if<Error>(&result);
}

int fail(const std::string& text) {
    std::cerr << "list_pods: " << text << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return fail("usage: list_pods NAMESPACE [CONTEXT]");
    runtime::Runtime rt(2);  // outlives the client, as it must
    auto config = kube::KubeConfig::load_default();
    if (auto* e = error_in(config)) return fail(e->message);
    const auto& cfg = std::get<kube::KubeConfig>(config);
    auto context = cfg.context(argc == 3 ? std::string(argv[2]) : cfg.current_context);
    if (auto* e = error_in(context)) return fail(e->message);
    auto client = kube::KubeClient::with_options(std::get<kube::KubeContext>(context));
    if (auto* e = error_in(client)) return fail(e->message);

    auto pods = boost::asio::co_spawn(rt.executor(), std::get<kube::KubeClient>(client).get_pods(argv[1]),
                                      boost::asio::use_future)
                    .get();
    if (auto* e = error_in(pods)) return fail(e->message);
    for (const auto& pod : std::get<std::vector<kube::Pod>>(pods)) std::cout << pod.metadata.name.value_or("") << "\n";
    return 0;
}
