#include "platform/qt/BridgeBootstrap.h"

#include "core/ContractTexts.h"
#include "platform/qt/ScriptString.h"

#include <string_view>

namespace ruvia::platform {

namespace {
// Replies from the host start with '1' (the rest is the result's JSON text) or '0' (the rest
// is the rejection text): no second JSON layer to build on one side and parse on the other.
// BRIDGE_OBJECT_NAME becomes the host object's name, COMMAND_REFUSED_BEFORE and
// COMMAND_REFUSED_AFTER the two halves of the refusal text that the host's dispatcher also
// gives, each as a script literal.
constexpr char16_t bootstrap[] = uR"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__RUVIA_INTERNALS__')) return;
  var Channel = window.QWebChannel;
  var pending = [];
  var bridge = null;
  var unavailable = false;
  var settle;
  var transportReady = new Promise(function (resolve) { settle = resolve; });

  function refusal(command) { return COMMAND_REFUSED_BEFORE + command + COMMAND_REFUSED_AFTER; }
  function describe(e) { return String(e && e.message !== undefined ? e.message : e); }

  function send(call) {
    bridge.invoke(call.command, call.args, call.hasArgs, call.bytes, function (reply) {
      if (typeof reply !== 'string' || reply.length === 0) {
        call.reject('the host sent no reply');
        return;
      }
      if (reply.charAt(0) !== '1') {
        call.reject(reply.slice(1));
        return;
      }
      var value;
      try { value = JSON.parse(reply.slice(1)); } catch (e) { call.reject(describe(e)); return; }
      call.resolve(value);
    });
  }

  // The host calling a function of the page (window[hook] with one JSON value) by the channel:
  // no script is compiled in the page for each call, as evaluating one would.
  function callHook(hook, text) {
    var target = window[hook];
    if (typeof target !== 'function') return;
    var value;
    try { value = JSON.parse(text); } catch (e) { return; }
    target(value);
  }

  function giveUp() {
    unavailable = true;
    var queued = pending;
    pending = [];
    queued.forEach(function (call) { call.reject(refusal(call.command)); });
    settle(false);
  }

  function connect() {
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport || typeof Channel !== 'function') return false;
    new Channel(transport, function (channel) {
      bridge = channel.objects[BRIDGE_OBJECT_NAME] || null;
      if (!bridge) { giveUp(); return; }
      if (bridge.page_hook && typeof bridge.page_hook.connect === 'function') {
        bridge.page_hook.connect(callHook);
      }
      var queued = pending;
      pending = [];
      queued.forEach(send);
      settle(true);
    });
    return true;
  }

  var topFrame = false;
  try { topFrame = window.top === window; } catch (e) { topFrame = false; }
  if (!topFrame) {
    giveUp();
  } else if (!connect()) {
    document.addEventListener('DOMContentLoaded', function () {
      if (!connect()) giveUp();
    }, { once: true });
  }

  function invoke(command, args) {
    command = String(command);
    return new Promise(function (resolve, reject) {
      var call = { command: command, args: '', hasArgs: false, bytes: false,
                   resolve: resolve, reject: reject };
      if (args !== undefined && args !== null) {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          call.bytes = true;
        } else {
          var text;
          try { text = JSON.stringify(args); } catch (e) { reject(describe(e)); return; }
          if (text !== undefined) { call.args = text; call.hasArgs = true; }
        }
      }
      if (unavailable) reject(refusal(command));
      else if (bridge) send(call);
      else pending.push(call);
    });
  }

  Object.defineProperty(window, '__RUVIA_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, transportReady: transportReady }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

QString script_text(std::string_view text) {
    return script_string(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace

QString bridge_bootstrap_script() {
    return QString::fromUtf16(bootstrap)
        .replace(QStringLiteral("BRIDGE_OBJECT_NAME"), script_text(bridge_object_name))
        .replace(QStringLiteral("COMMAND_REFUSED_BEFORE"),
                 script_text(texts::command_refused_before))
        .replace(QStringLiteral("COMMAND_REFUSED_AFTER"),
                 script_text(texts::command_refused_after));
}

} // namespace ruvia::platform
