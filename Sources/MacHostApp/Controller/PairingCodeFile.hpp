#pragma once

#include <filesystem>
#include <string_view>

namespace MacHostApp {

// Writes the pairing code to `file`, readable by the user alone: a new file in the same folder
// that then replaces `file` in one step (a symbolic link at `file` is replaced, never followed).
// Throws std::system_error on failure, leaving any earlier file as it was.
void writePairingCodeFile(const std::filesystem::path& file, std::string_view code);

} // namespace MacHostApp
