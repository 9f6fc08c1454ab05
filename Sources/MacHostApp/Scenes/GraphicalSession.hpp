#pragma once

#include <optional>
#include <string>

namespace MacHostApp::GraphicalSession {

// Why no window can be shown, or nothing when a graphical session is there: neither an X
// display nor a Wayland display is named, or the named X display cannot be opened. Asked
// before the application object exists, which would abort instead of saying so.
std::optional<std::string> problem(const char* display, const char* waylandDisplay);

// The same for this process's environment.
std::optional<std::string> problem();

} // namespace MacHostApp::GraphicalSession
