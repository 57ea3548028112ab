#include "support/X11Observer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace ruvia::test {
namespace {

template <class T> using Reply = X11Reply<T>;

constexpr std::uint32_t net_wm_state_add = 1;
constexpr std::uint32_t urgency_hint = 1u << 8; // XUrgencyHint in WM_HINTS flags

} // namespace

X11Observer::X11Observer(const QString& display) : x_(display) {
    if (!x_.connected()) {
        return;
    }
    // Clients send their requests to the window manager to the root window with the
    // substructure-redirect mask (the window manager's, which a test must not take) and one of
    // the notify masks; selecting both of those is enough to see them.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_.get(), x_.root(), XCB_CW_EVENT_MASK, &mask);
    net_wm_state_ = atom("_NET_WM_STATE");
    demands_attention_ = atom("_NET_WM_STATE_DEMANDS_ATTENTION");
    xcb_flush(x_.get());
}

bool X11Observer::connected() const {
    return x_.connected();
}

std::uint32_t X11Observer::atom(const char* name) {
    return x_.atom(name);
}

QImage X11Observer::icon(std::uint32_t window) {
    auto cookie =
        xcb_get_property(x_.get(), 0, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1u << 22);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x_.get(), cookie, nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    // Width, height, then width * height ARGB pixels; repeated for every size.
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const std::size_t n = std::size_t(xcb_get_property_value_length(reply.get())) / 4;
    QImage best;
    std::size_t i = 0;
    while (i + 2 <= n) {
        const std::uint32_t w = data[i];
        const std::uint32_t h = data[i + 1];
        const std::size_t pixels = std::size_t(w) * h;
        if (w == 0 || h == 0 || i + 2 + pixels > n) {
            break;
        }
        if (best.isNull() || int(w) * int(h) > best.width() * best.height()) {
            QImage image(int(w), int(h), QImage::Format_ARGB32);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    image.setPixel(int(x), int(y), data[i + 2 + y * w + x]);
                }
            }
            best = image;
        }
        i += 2 + pixels;
    }
    return best;
}

bool X11Observer::urgent(std::uint32_t window) {
    // WM_HINTS: a list of CARD32 whose first is the flags word.
    auto cookie = xcb_get_property(x_.get(), 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x_.get(), cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return false;
    }
    const auto* flags = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return (flags[0] & urgency_hint) != 0;
}

void X11Observer::read_events(std::uint32_t window) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            const std::uint32_t* d = message->data.data32;
            if (message->window == window && message->type == net_wm_state_ &&
                message->format == 32 && d[0] == net_wm_state_add &&
                (d[1] == demands_attention_ || d[2] == demands_attention_)) {
                ++requests_;
            }
        }
        std::free(event);
    }
}

int X11Observer::take_attention_requests(std::uint32_t window) {
    // A round trip first, so that everything the server has for us is in the queue.
    Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
    read_events(window);
    const bool now_urgent = urgent(window);
    if (now_urgent && !was_urgent_) {
        ++requests_;
    }
    was_urgent_ = now_urgent;
    const int n = requests_;
    requests_ = 0;
    return n;
}

bool X11Observer::focus_own_window() {
    if (own_window_ == 0) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_.get())).data;
        own_window_ = xcb_generate_id(x_.get());
        xcb_create_window(x_.get(), XCB_COPY_FROM_PARENT, own_window_, x_.root(), 1300, 10, 100,
                          100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(x_.get(), own_window_);
    }
    xcb_set_input_focus(x_.get(), XCB_INPUT_FOCUS_POINTER_ROOT, own_window_, XCB_CURRENT_TIME);
    xcb_flush(x_.get());
    return input_focus() == own_window_;
}

std::uint32_t X11Observer::input_focus() {
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
    return reply ? reply->focus : 0;
}

} // namespace ruvia::test
