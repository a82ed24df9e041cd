/*
 * Chooses the LogReader for a source. A file gets a RotatedSetReader, and its open error is passed
 * through. Pods get a KubernetesLogReader, or a PreviousLogReader, and either is wrapped in
 * UnverifiedServerNotice when the context skips the certificate check.
 */
#include "app/open_log_reader.hpp"

#include "ingest/rotated_set_reader.hpp"
#include "kube/follow/kubernetes_log_reader.hpp"
#include "kube/follow/previous_log_reader.hpp"
#include "kube/follow/unverified_server_notice.hpp"

namespace corvane {

ReaderOrError open_log_reader(const LogSource& source) {
    if (const auto* file = std::get_if<FileSource>(&source)) {
        auto opened = RotatedSetReader::open(file->path, file->rotated_set);
        if (auto* error = std::get_if<Error>(&opened)) return std::move(*error);
        return std::unique_ptr<LogReader>(std::move(std::get<0>(opened)));
    }
    const auto& pods = std::get<KubernetesSource>(source);
    std::unique_ptr<LogReader> reader;
    // A non-empty `previous` selects PreviousLogReader in place of the following reader.
    if (pods.previous.empty())
        reader = std::make_unique<kube::KubernetesLogReader>(pods);
    else
        reader = std::make_unique<kube::PreviousLogReader>(pods);
    // The wrapper goes around whichever pod reader was chosen.
    if (kube::context_skips_certificate_check(pods.context))
        reader = std::make_unique<kube::UnverifiedServerNotice>(std::move(reader));
    return reader;
}

}  // namespace corvane
