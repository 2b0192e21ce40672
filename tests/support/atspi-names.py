#!/usr/bin/python3
"""Prints what assistive technology sees of one application: a line per object in its
accessibility tree, "role<TAB>name<TAB>description<TAB>value", depth first; the value is
empty for an object that has none (a slider's has one).

Usage: atspi-names.py APPLICATION SECONDS [NAME [VALUE]]
Waits up to SECONDS for APPLICATION (its name on the accessibility bus) to appear and show
at least one named object; exits 1 when it never does. With NAME, then presses the object of
that name through its "press" action, as a screen reader's user would; exits 3 when it has
none. With VALUE too, sets that object's value instead (exits 3 when it has no value)."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(accessible, depth, lines):
    if accessible is None or depth > 40:
        return
    try:
        role = accessible.get_role_name()
        name = accessible.get_name() or ""
        description = accessible.get_description() or ""
        count = accessible.get_child_count()
        value = ""
        if accessible.get_value_iface() is not None:
            value = f"{Atspi.Value.get_current_value(accessible):g}"
    except gi.repository.GLib.Error:
        return  # gone while we looked
    lines.append(f"{role}\t{name}\t{description}\t{value}")
    for i in range(count):
        try:
            child = accessible.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        walk(child, depth + 1, lines)


def press(accessible, name, depth=0):
    """Presses the first object called `name` under `accessible`; True when one was."""
    if accessible is None or depth > 40:
        return False
    try:
        if accessible.get_name() == name:
            for i in range(Atspi.Action.get_n_actions(accessible)):
                if Atspi.Action.get_action_name(accessible, i).lower() == "press":
                    return Atspi.Action.do_action(accessible, i)
            return False
        children = [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]
    except gi.repository.GLib.Error:
        return False
    return any(press(child, name, depth + 1) for child in children)


def set_value(accessible, name, value, depth=0):
    """Sets the value of the first object called `name` under `accessible`; True when one was."""
    if accessible is None or depth > 40:
        return False
    try:
        if accessible.get_name() == name:
            return accessible.get_value_iface() is not None and Atspi.Value.set_current_value(
                accessible, value)
        children = [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]
    except gi.repository.GLib.Error:
        return False
    return any(set_value(child, name, value, depth + 1) for child in children)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def main():
    if len(sys.argv) not in (3, 4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    wanted, seconds = sys.argv[1], float(sys.argv[2])
    end = time.monotonic() + seconds
    lines = []
    while time.monotonic() < end:
        app = application(wanted)
        lines = []
        if app is not None:
            walk(app, 0, lines)
            if any(line.split("\t")[1] for line in lines[1:]):
                break
        time.sleep(0.2)
    if not lines:
        print(f"{wanted} did not appear on the accessibility bus", file=sys.stderr)
        return 1
    print("\n".join(lines))
    if len(sys.argv) == 4 and not press(application(wanted), sys.argv[3]):
        print(f"nothing called {sys.argv[3]} can be pressed", file=sys.stderr)
        return 3
    if len(sys.argv) == 5 and not set_value(application(wanted), sys.argv[3],
                                            float(sys.argv[4])):
        print(f"nothing called {sys.argv[3]} has a value to set", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
