#!/usr/bin/python3
# Prints, as JSON, the names of the menu items that the application named in
# argv[1] shows now, read through the accessibility bus of the session.
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def walk(node, found, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.get_role()
        states = node.get_state_set()
    except Exception:
        return
    if role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM) \
            and states.contains(Atspi.StateType.SHOWING):
        found.append(node.get_name())
    if role == Atspi.Role.DOCUMENT_WEB:
        return  # the page's own content
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), found, depth + 1)


def main():
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == sys.argv[1]:
            walk(app, found)
    print(json.dumps(found, ensure_ascii=False))


main()
