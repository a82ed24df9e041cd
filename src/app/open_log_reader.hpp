#pragma once
// The program's readers, chosen where the program is composed: for a file, a RotatedSetReader
// (the file plain or compressed, its rotated set on request), a KubernetesLogReader for pods (which says so when the cluster's certificate is not checked).

#include "view/log_reader_factory.hpp"

namespace corvane {

ReaderOrError open_log_reader(const LogSource& source);

}  // namespace corvane
