#pragma once
// The global script interface: the script object that the shell injects into every page.

#include <string>
#include <vector>

namespace ruvia::bridge {

/// The five scripts of the global script interface, in injection order: the shell's own
/// interface, then one each for the autostart, notification, opener and updater plug-ins.
///
/// The first defines `window.__RUVIA__` with
///   core.invoke(command, args) -> Promise of the command's JSON result (rejected with the
///                                 error text), over the platform's `__RUVIA_INTERNALS__`;
///   event.listen(event, handler) -> Promise of an unlisten function; event.once(event,
///                                 handler); event.unlisten(event, id); event.emit(event,
///                                 payload); event.emit_to / emitTo(target, event, payload);
///   app, image, menu, path, resources, tray, webview, window: one function per command of
///                                 that facility (camel-case name), each calling
///                                 "plugin:<facility>|<command>" with its argument object;
/// and the delivery hook through which the event bus reaches the page's handlers. The plug-in
/// scripts add `window.__RUVIA__.<plug-in>` the same way. Whether a page may use any of it is
/// decided by the permission check on the host side, call by call.
std::vector<std::string> global_scripts();

} // namespace ruvia::bridge
