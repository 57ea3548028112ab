#include "bridge/GlobalScript.h"

#include "bridge/EventBus.h"
#include "config/Permissions.h"
#include "core/ContractTexts.h"
#include "core/ScriptLiteral.h"

#include <nlohmann/json.hpp>

namespace ruvia::bridge {

namespace {

// The shell's own interface. @FACILITIES@ becomes {"<facility>": ["<command>", ...], ...},
// @HOOK@ the name of the event bus's delivery hook, @EVENT_*@ the event command names,
// @REFUSED_BEFORE@ and @REFUSED_AFTER@ the literals around the command in the refusal text.
constexpr std::string_view shell_script = R"JS((function () {
  'use strict';
  if (window.__RUVIA__) {
    return;
  }

  function invoke(command, args) {
    var bridge = window.__RUVIA_INTERNALS__;
    if (!bridge || typeof bridge.invoke !== 'function') {
      return Promise.reject(@REFUSED_BEFORE@ + command + @REFUSED_AFTER@);
    }
    try {
      return Promise.resolve(bridge.invoke(command, args));
    } catch (e) {
      return Promise.reject(String(e));
    }
  }

  function camel(name) {
    return name.replace(/_([a-z])/g, function (_, c) { return c.toUpperCase(); });
  }

  function facility(name, commands) {
    var section = {};
    commands.forEach(function (command) {
      section[camel(command)] = function (args) {
        return invoke('plugin:' + name + '|' + command, args === undefined ? {} : args);
      };
    });
    return section;
  }

  // Listener id (given by the host) -> { event, handler }.
  var listeners = new Map();

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('@EVENT_UNLISTEN@', { event: event, id: id });
  }

  // Listen calls still on their way: their ids may arrive in a delivery before the reply.
  var pendingListens = 0;

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject('the event handler must be a function');
    }
    pendingListens++;
    return invoke('@EVENT_LISTEN@', { event: event }).then(function (id) {
      pendingListens--;
      listeners.set(id, { event: event, handler: handler });
      return function () { return unlisten(event, id); };
    }, function (error) {
      pendingListens--;
      throw error;
    });
  }

  function once(event, handler) {
    var fired = false;
    return listen(event, function (e) {
      if (fired) {
        return;
      }
      fired = true;
      unlisten(event, e.id);
      if (typeof handler === 'function') {
        handler(e);
      }
    });
  }

  function emit(event, payload) {
    return invoke('@EVENT_EMIT@', { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke('@EVENT_EMIT_TO@', { target: target, event: event, payload: payload });
  }

  // Called by the host: { event, payload, ids } for this window's listeners of that event.
  // Ids this document does not know belong to an earlier document of the same window (a
  // reload or a page change): they are removed on the host, so they do not pile up.
  function deliver(message) {
    if (!message || !Array.isArray(message.ids)) {
      return;
    }
    var stale = [];
    message.ids.forEach(function (id) {
      var entry = listeners.get(id);
      if (!entry) {
        stale.push(id);
        return;
      }
      if (entry.event !== message.event) {
        return;
      }
      try {
        entry.handler({ event: message.event, id: id, payload: message.payload });
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    });
    if (pendingListens === 0) {
      stale.forEach(function (id) {
        invoke('@EVENT_UNLISTEN@', { event: message.event, id: id }).catch(function () {});
      });
    }
  }
  Object.defineProperty(window, '@HOOK@', { value: deliver });

  var ruvia = {
    core: { invoke: invoke },
    event: {
      listen: listen,
      once: once,
      unlisten: unlisten,
      emit: emit,
      emit_to: emitTo,
      emitTo: emitTo
    }
  };
  var facilities = @FACILITIES@;
  Object.keys(facilities).forEach(function (name) {
    ruvia[name] = facility(name, facilities[name]);
  });
  window.__RUVIA__ = ruvia;
})();
)JS";

// One plug-in's section of the interface: @NAME@ and @COMMANDS@ (a JSON array).
constexpr std::string_view plugin_script = R"JS((function () {
  'use strict';
  var ruvia = window.__RUVIA__;
  if (!ruvia || ruvia['@NAME@']) {
    return;
  }
  var section = {};
  @COMMANDS@.forEach(function (command) {
    var name = command.replace(/_([a-z])/g, function (_, c) { return c.toUpperCase(); });
    section[name] = function (args) {
      return ruvia.core.invoke('plugin:@NAME@|' + command, args === undefined ? {} : args);
    };
  });
  ruvia['@NAME@'] = section;
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

const config::PermissionSet* find_set(std::string_view prefix) {
    for (const auto& set : config::Permissions::catalogue()) {
        if (set.prefix == prefix) {
            return &set;
        }
    }
    return nullptr;
}

} // namespace

std::vector<std::string> global_scripts() {
    nlohmann::json facilities = nlohmann::json::object();
    for (const auto& set : config::Permissions::catalogue()) {
        if (set.prefix.starts_with("core:") && set.facility != "event") {
            facilities[set.facility] = set.commands;
        }
    }
    std::string shell(shell_script);
    replace_all(shell, "@FACILITIES@", facilities.dump());
    replace_all(shell, "@HOOK@", EventBus::delivery_hook);
    replace_all(shell, "@EVENT_LISTEN@", config::event_listen);
    replace_all(shell, "@EVENT_UNLISTEN@", config::event_unlisten);
    replace_all(shell, "@EVENT_EMIT_TO@", config::event_emit_to);
    replace_all(shell, "@EVENT_EMIT@", config::event_emit);
    replace_all(shell, "@REFUSED_BEFORE@", script_literal(texts::command_refused_before));
    replace_all(shell, "@REFUSED_AFTER@", script_literal(texts::command_refused_after));

    std::vector<std::string> scripts{std::move(shell)};
    for (const std::string_view name : {"autostart", "notification", "opener", "updater"}) {
        std::string script(plugin_script);
        const auto* set = find_set(name);
        replace_all(script, "@COMMANDS@",
                    nlohmann::json(set ? set->commands : std::vector<std::string>{}).dump());
        replace_all(script, "@NAME@", name);
        scripts.push_back(std::move(script));
    }
    return scripts;
}

} // namespace ruvia::bridge
