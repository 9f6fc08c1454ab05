// What a person and a window manager do with the application's windows, for a test without a
// window manager of its own.
//   WindowProgram windows     one line per top-level window of class "zembly" that is a normal
//                             window (not a menu, panel or tray icon): its id and "viewable" or
//                             "hidden"
//   WindowProgram close ID    clicks the window's close button, as a window manager passes it on
//   WindowProgram await ID viewable|hidden
//                             waits until the window is shown or hidden
//   WindowProgram await tray  waits until a tray host has taken the screen's tray
// An awaiting command exits 0 once it holds, 1 when it did not within 30 seconds.

#include "CloseRequest.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <xcb/xcb.h>

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// WM_CLASS holds the instance name and the class name, each ended by a zero byte.
bool isZembly(xcb_connection_t* connection, xcb_window_t window) {
    const auto reply = own(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
        nullptr));
    if (!reply)
        return false;
    const std::string_view value(
        static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return value.substr(0, value.find('\0')) == "zembly";
}

bool isNormal(xcb_connection_t* connection, xcb_window_t window) {
    const auto reply = own(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window,
                         MacHostAppTests::atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0,
                         1),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    const auto type = *static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return type == MacHostAppTests::atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
}

bool isViewable(xcb_connection_t* connection, xcb_window_t window) {
    const auto attributes = own(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

int listWindows(xcb_connection_t* connection, xcb_window_t root) {
    const auto tree =
        own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return 1;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        const xcb_window_t window = children[index];
        if (!isZembly(connection, window) || !isNormal(connection, window))
            continue;
        std::cout << "0x" << std::hex << window << std::dec << ' '
                  << (isViewable(connection, window) ? "viewable" : "hidden") << '\n';
    }
    return 0;
}

// Waits until `holds` does, at most 30 seconds; true when it does. The events that tell of a
// change are chosen before the first look, so that no change between the two goes unheard.
template <typename Condition>
bool awaitCondition(xcb_connection_t* connection, Condition holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holds()) {
        // Events read along with an answer wait in xcb's queue, where poll() cannot see them.
        bool heard = false;
        while (const auto event = own(xcb_poll_for_queued_event(connection)))
            heard = true;
        if (heard)
            continue;
        pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&display, 1, static_cast<int>(left.count())) <= 0)
            return false;
        while (const auto event = own(xcb_poll_for_event(connection))) {
        }
        if (xcb_connection_has_error(connection) != 0)
            return false;
    }
    return true;
}

void hearStructure(xcb_connection_t* connection, xcb_window_t window) {
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
}

// A tray host owns the screen's tray selection and announces it on the root window.
bool hasTrayHost(xcb_connection_t* connection, int screenNumber) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    const auto owner = own(xcb_get_selection_owner_reply(
        connection,
        xcb_get_selection_owner(connection, MacHostAppTests::atom(connection, name.c_str())),
        nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    const std::string_view subject = argc > 2 ? argv[2] : "";
    const std::string_view state = argc > 3 ? argv[3] : "";
    if (!(argc == 2 && command == "windows") && !(argc == 3 && command == "close") &&
        !(argc == 3 && command == "await" && subject == "tray") &&
        !(argc == 4 && command == "await" && (state == "viewable" || state == "hidden"))) {
        std::cerr << "Usage: WindowProgram windows | close WINDOW-ID | await WINDOW-ID "
                     "viewable|hidden | await tray\n";
        return 2;
    }
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &screenNumber), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) {
        std::cerr << "WindowProgram: cannot open the display\n";
        return 1;
    }
    xcb_connection_t* display = connection.get();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display));
    for (int skip = 0; skip < screenNumber; ++skip)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    if (command == "windows")
        return listWindows(display, root);
    if (subject == "tray") {
        hearStructure(display, root);
        return awaitCondition(display, [&] { return hasTrayHost(display, screenNumber); }) ? 0 : 1;
    }
    const auto window = static_cast<xcb_window_t>(std::stoul(argv[2], nullptr, 0));
    if (command == "close") {
        if (MacHostAppTests::requestClose(display, window))
            return 0;
        std::cerr << "WindowProgram: no window " << argv[2] << '\n';
        return 1;
    }
    hearStructure(display, window);
    const bool viewable = state == "viewable";
    return awaitCondition(display, [&] { return isViewable(display, window) == viewable; }) ? 0 : 1;
}
