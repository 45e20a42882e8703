#pragma once
// Partial outputs left by a writer that died (SIGKILL, out of memory, a lost
// node): hidden ".NAME.TAG.part" files beside the outputs. A live writer
// holds a lock on its partial file from the moment the file has that name
// (the recordings layer locks it before renaming it into place), so a
// partial file that a live process is writing is never removed.
#include <string>
#include <vector>

namespace cli {

// Removes the unlocked partial files of these outputs; the names removed go
// to `removed`.
void removeStaleParts(const std::vector<std::string>& outputs, std::vector<std::string>& removed);

} // namespace cli
