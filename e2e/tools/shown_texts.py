#!/usr/bin/python3
# Prints, as JSON, what the application named in argv[1] shows now, read
# through the accessibility bus of the session: the names of its shown menu
# items ("menu-items"), or of everything it shows but web pages ("texts").
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

MENU_ITEMS = (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM)


def walk(node, wanted, found, depth=0):
    if node is None or depth > 60:
        return
    try:
        role = node.get_role()
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        name = node.get_name()
    except Exception:
        return
    if role == Atspi.Role.DOCUMENT_WEB:
        return
    if showing and name and (wanted == 'texts' or role in MENU_ITEMS):
        found.append(name)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), wanted, found, depth + 1)


def main():
    application, wanted = sys.argv[1], sys.argv[2]
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == application:
            walk(app, wanted, found)
    print(json.dumps(found, ensure_ascii=False))


main()
