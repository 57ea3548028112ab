#pragma once
// One client connection to an X display, with the root window of its screen: what every X11
// helper of the tests starts from.

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

struct xcb_connection_t;

namespace ruvia::test {

struct X11FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
/// An xcb reply, freed with free() as xcb requires.
template <class T> using X11Reply = std::unique_ptr<T, X11FreeDeleter>;

class X11Connection final {
  public:
    explicit X11Connection(const QString& display);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    /// False when the display could not be reached or has no screen.
    bool connected() const;
    xcb_connection_t* get() const { return connection_; }
    std::uint32_t root() const { return root_; }
    /// The atom of name, interned; 0 when the server does not answer.
    std::uint32_t atom(const char* name);

  private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

} // namespace ruvia::test
