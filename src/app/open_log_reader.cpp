#include "app/open_log_reader.hpp"

#include "ingest/log_file_reader.hpp"
#include "kube/kubernetes_log_reader.hpp"

namespace corvane {

ReaderOrError open_log_reader(const LogSource& source) {
    if (const auto* file = std::get_if<FileSource>(&source)) {
        auto opened = LogFileReader::open(file->path);
        if (auto* error = std::get_if<Error>(&opened)) return std::move(*error);
        return std::unique_ptr<LogReader>(std::move(std::get<0>(opened)));
    }
    return std::unique_ptr<LogReader>(
        std::make_unique<kube::KubernetesLogReader>(std::get<KubernetesSource>(source)));
}

}  // namespace corvane
