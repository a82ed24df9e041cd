#include "app/open_log_reader.hpp"

#include "ingest/open_file_reader.hpp"
#include "kube/kubernetes_log_reader.hpp"
#include "kube/unverified_server_notice.hpp"

namespace corvane {

ReaderOrError open_log_reader(const LogSource& source) {
    if (const auto* file = std::get_if<FileSource>(&source)) return open_file_reader(file->path);
    const auto& pods = std::get<KubernetesSource>(source);
    std::unique_ptr<LogReader> reader = std::make_unique<kube::KubernetesLogReader>(pods);
    if (kube::context_skips_certificate_check(pods.context))
        reader = std::make_unique<kube::UnverifiedServerNotice>(std::move(reader));
    return reader;
}

}  // namespace corvane
