#include "support/X11Client.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace ruvia::test {
namespace {

template <class T> using Reply = X11Reply<T>;

} // namespace

X11Client::X11Client(const QString& display) : x_(display) {}

bool X11Client::connected() const {
    return x_.connected();
}

std::uint32_t X11Client::atom(const char* name) {
    return x_.atom(name);
}

QString X11Client::text_property(std::uint32_t window, std::uint32_t property, std::uint32_t type) {
    auto cookie = xcb_get_property(x_.get(), 0, window, property, type, 0, 4096);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x_.get(), cookie, nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    const int len = xcb_get_property_value_length(reply.get());
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())), len);
}

QList<std::uint32_t> X11Client::atom_list_property(std::uint32_t window, std::uint32_t property) {
    QList<std::uint32_t> out;
    auto cookie = xcb_get_property(x_.get(), 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x_.get(), cookie, nullptr));
    if (!reply || reply->format != 32) {
        return out;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < n; ++i) {
        out.append(values[i]);
    }
    return out;
}

std::optional<X11Window> X11Client::describe(std::uint32_t id) {
    auto geometry_cookie = xcb_get_geometry(x_.get(), id);
    auto attributes_cookie = xcb_get_window_attributes(x_.get(), id);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x_.get(), geometry_cookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x_.get(), attributes_cookie, nullptr));
    if (!geometry || !attributes) {
        return std::nullopt;
    }
    X11Window w;
    w.id = id;
    w.x = geometry->x;
    w.y = geometry->y;
    w.width = geometry->width;
    w.height = geometry->height;
    w.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    w.title = text_property(id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    if (w.title.isEmpty()) {
        w.title = text_property(id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    }
    auto pid_cookie =
        xcb_get_property(x_.get(), 0, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(x_.get(), pid_cookie, nullptr));
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4) {
        w.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
    }
    // WM_NORMAL_HINTS is the ICCCM size-hints record: flags, then pairs of 32-bit values;
    // the minimum size (flag PMinSize) is the fifth and sixth value.
    auto hints_cookie =
        xcb_get_property(x_.get(), 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
    Reply<xcb_get_property_reply_t> hints(xcb_get_property_reply(x_.get(), hints_cookie, nullptr));
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) >= 7 * 4) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()));
        constexpr std::uint32_t min_size_flag = 1u << 4;
        if (v[0] & min_size_flag) {
            w.min_width = int(v[5]);
            w.min_height = int(v[6]);
        }
    }
    return w;
}

QList<X11Window> X11Client::top_level_windows() {
    QList<X11Window> out;
    if (!connected()) {
        return out;
    }
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x_.get(), xcb_query_tree(x_.get(), x_.root()), nullptr));
    if (!tree) {
        return out;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
        if (auto w = describe(children[i])) {
            out.append(*w);
        }
    }
    return out;
}

QList<X11Window> X11Client::windows_titled(const QString& title) {
    QList<X11Window> out;
    for (const X11Window& w : top_level_windows()) {
        if (w.title == title) {
            out.append(w);
        }
    }
    return out;
}

std::optional<X11Window> X11Client::window(std::uint32_t id) {
    if (!connected()) {
        return std::nullopt;
    }
    return describe(id);
}

bool X11Client::request_close(std::uint32_t id) {
    if (!connected()) {
        return false;
    }
    const std::uint32_t protocols = atom("WM_PROTOCOLS");
    const std::uint32_t delete_window = atom("WM_DELETE_WINDOW");
    if (!atom_list_property(id, protocols).contains(delete_window)) {
        return false;
    }
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = protocols;
    event.data.data32[0] = delete_window;
    event.data.data32[1] = XCB_CURRENT_TIME;
    auto cookie = xcb_send_event_checked(x_.get(), 0, id, XCB_EVENT_MASK_NO_EVENT,
                                         reinterpret_cast<const char*>(&event));
    Reply<xcb_generic_error_t> failure(xcb_request_check(x_.get(), cookie));
    return !failure;
}

std::uint32_t X11Client::selection_owner(const QString& selection) {
    if (!connected()) {
        return 0;
    }
    const QByteArray name = selection.toLatin1();
    auto cookie = xcb_get_selection_owner(x_.get(), atom(name.constData()));
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(x_.get(), cookie, nullptr));
    return reply ? reply->owner : 0;
}

} // namespace ruvia::test
