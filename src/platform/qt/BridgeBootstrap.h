#pragma once

#include <QString>

namespace ruvia::platform {

/// The script that every page and frame gets at document creation, right after qwebchannel.js.
/// It defines window.__RUVIA_INTERNALS__ = { invoke(command, args) → Promise, transportReady }:
/// - invoke resolves with the parsed JSON result and rejects with the error text (a string);
/// - args undefined or null send no arguments; an ArrayBuffer or a view of one is sent as a
///   bytes payload (flag only); anything else is sent as JSON.stringify(args), unchanged;
/// - calls made before the channel is up are queued; in a frame without the transport (every
///   iframe, and a top frame the channel never reached) invoke rejects with
///   "Command <command> not allowed by ACL";
/// - transportReady resolves with true once the channel is up, with false when this frame has
///   none; it never rejects;
/// - the host object's page_hook(hook, text) signal calls window[hook](JSON.parse(text)) when
///   the page has such a function.
QString bridge_bootstrap_script();

/// The name of the host object on the page's web channel.
inline constexpr char bridge_object_name[] = "ruvia";

} // namespace ruvia::platform
