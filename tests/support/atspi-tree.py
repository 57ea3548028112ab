"""Prints the accessibility tree that a running program shows on the AT-SPI bus, one JSON
object per line in document order: depth, role, name and the states that matter to a user of
the keyboard. Usage: atspi-tree.py PID (the bus comes from the session bus in the environment).
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = {
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.SHOWING: "showing",
}
MAX_DEPTH = 60
# Role names that later at-spi2-core versions spell differently, in their later spelling.
RENAMED = {"push button": "button"}


def walk(node, depth):
    try:
        role = RENAMED.get(node.get_role_name(), node.get_role_name())
        name = node.get_name() or ""
        state_set = node.get_state_set()
        states = [text for state, text in STATES.items() if state_set.contains(state)]
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return  # the object went away while it was read
    print(json.dumps({"depth": depth, "role": role, "name": name, "states": states},
                     ensure_ascii=False))
    if depth >= MAX_DEPTH:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            walk(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, 0)
                return 0
        except gi.repository.GLib.Error:
            continue
    return 1  # not (yet) on the bus


sys.exit(main())
