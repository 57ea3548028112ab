#pragma once
// A platform for unit tests: every interface of platform/Platform.h, with no display and no
// engine. Each operation is written to one ordered, thread-safe log that all objects of one
// FakeApp share, and each operation's outcome can be scripted. Each type has a header of its
// own in this folder; this one includes them all and is the one tests include.
//
// Log entries are "<subject> <operation>[ <details>]", one per operation, for example:
//   window main create url=ruvia://localhost/index.html title=RUVIA size=1280x820 min=900x600
//       visible=1                        (one entry)
//   window main unminimize | show | hide | set_focus | is_visible | is_focused | request_attention
//   window main set_title RUVIA (1)
//   window main set_overlay none | window main set_overlay 16x16
//   window main eval <script>
//   window main close                    (a close that went through)
//   menu open create plain label=Abrir o RUVIA
//   menu autostart create check checked=1 label=Iniciar com o sistema
//   menu separator-1 create separator    (separators get "separator-<n>")
//   menu autostart set_checked 0
//   tray ruvia create tooltip=RUVIA icon=32x32 menu_on_left_click=0 menu=open,autostart,...
//   tray ruvia tooltip RUVIA · 1 por ler
//   notify title=T body=B sound=IM       (body/sound "-" when absent)
//   notifications add_activation_handler
//   autostart is_enabled | autostart enable | autostart disable
//   opener open <url>
//   paths app_data_dir | paths executable_path | paths temp_dir
//   http get <url>
//   installer start <program> <parameters> | installer replace <staged> <target>
//   app post | app exit 0 | app restart | app cleanup_before_exit
//   builder add_single_instance | add_notifications | add_opener | add_updater | add_autostart
//   builder manage <typeid(T).name()> | set_command_handler | set_setup | set_window_event_handler
//   builder build | builder handed_over
//   application run | setup ok | setup failed <text>
// Attempts are logged whether or not they fail, so a sequence reads the same either way.
//
// Scripting failures: fail(key, text[, times]) makes the operation with that key fail with
// Error{text} (every time, or the next `times` calls); clear_failure(key) undoes it. The key is
// the entry up to the details: "window main show", "window ruvia-2 create", "menu quit create",
// "tray ruvia create", "tray ruvia tooltip", "menu autostart set_checked", "autostart enable",
// "autostart is_enabled", "paths app_data_dir", "notify", "http get", "installer start",
// "installer replace", "builder build".
// Scripting values: FakeWindow::set_visible/set_focused/set_minimized, FakeAutostart::set_enabled
// (enable/disable change it on success), FakePaths::set_app_data_dir, FakeHttp::set_handler.
//
// Driving events: FakeWindow::request_close (through the window-event handler), navigate,
// request_new_window; FakeTray::click / send(event) and activate(item id); FakeNotifications::
// activate() (caller's thread) or activate_on_worker() (a thread of its own, joined);
// FakeApp::second_instance(args, cwd); FakeApp::invoke(call) (the command handler).
//
// Threads: any call may come from any thread. Window creation happens at once on the calling
// thread (the real platform's hop to the event loop has nothing to wait for here). post()
// queues, as the real one does; run_posted() runs the queue on the calling thread (until empty),
// or set_post_immediate(true) runs each posted function inside post(). on_event_loop() is true
// on the thread that made the FakeApp. No lock is held while a handler of the program runs.
// restart() returns on that thread and, as the real one, never returns on any other.
//
// Refusals: create_window, create_menu_item and create_tray log the attempt, then refuse what
// the real platform refuses, with its texts (platform/CreationRules.h).
//
// Lifetime: windows, trays and items refer to their FakeApp and must not outlive it.
//
// Typical use:
//   platform::fake::FakeBuilder builder;               // or: auto app = FakeApp::create();
//   auto app = builder.app();
//   app->fake_autostart().set_enabled(true);
//   app->fail("window main show", "refused");
//   ... run the code under test ...
//   QCOMPARE(app->log(), (std::vector<std::string>{"window main unminimize", ...}));

#include "platform/fake/FakeApp.h"
#include "platform/fake/FakeApplication.h"
#include "platform/fake/FakeAutostart.h"
#include "platform/fake/FakeBuilder.h"
#include "platform/fake/FakeCore.h"
#include "platform/fake/FakeHttp.h"
#include "platform/fake/FakeInstallerLauncher.h"
#include "platform/fake/FakeMenuItem.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeOpener.h"
#include "platform/fake/FakePaths.h"
#include "platform/fake/FakeTray.h"
#include "platform/fake/FakeWindow.h"
