#include "support/X11Connection.h"

#include <cstring>
#include <xcb/xcb.h>

namespace ruvia::test {

X11Connection::X11Connection(const QString& display) {
    int screen_number = 0;
    connection_ = xcb_connect(display.toLocal8Bit().constData(), &screen_number);
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem > 0) {
        root_ = it.data->root;
    }
}

X11Connection::~X11Connection() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool X11Connection::connected() const {
    return connection_ && !xcb_connection_has_error(connection_) && root_ != 0;
}

std::uint32_t X11Connection::atom(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name);
    X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : 0;
}

} // namespace ruvia::test
