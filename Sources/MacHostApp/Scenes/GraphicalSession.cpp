/*
 * Checks the display environment variables and, when an X display is named, opens and closes a
 * test connection to it. It returns a message for the first problem found, or nothing when the
 * session can show windows.
 */
#include "MacHostApp/Scenes/GraphicalSession.hpp"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace MacHostApp::GraphicalSession {
namespace {

bool isSet(const char* value) {
    return value != nullptr && *value != '\0';
}

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

} // namespace

std::optional<std::string> problem(const char* display, const char* waylandDisplay) {
    if (!isSet(display) && !isSet(waylandDisplay)) {
        return "no graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set; start Zembly "
               "from a desktop session";
    }
    // A Wayland display alone is accepted without any connection test; only an X display is
    // opened.
    if (isSet(display)) {
        // xcb_connect always gives a connection object; a failed one says so and must be freed.
        const std::unique_ptr<xcb_connection_t, Disconnect> connection(
            xcb_connect(display, nullptr));
        if (xcb_connection_has_error(connection.get()) != 0)
            return std::string("cannot open the X display \"") + display + "\"";
    }
    return std::nullopt;
}

// Unset variables reach the check as null, which isSet treats like an empty value.
std::optional<std::string> problem() {
    return problem(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

} // namespace MacHostApp::GraphicalSession
