#!/usr/bin/python3
"""Prints the name, localized role name and text of the focused accessible
of the window titled "Rescue fields", as AT-SPI reports them, one per line.
The independent reading the input-rescue system test compares with."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def focused_in(node):
    if node is None:
        return None
    states = node.get_state_set()
    if states.contains(Atspi.StateType.FOCUSED):
        return node
    for index in range(node.get_child_count()):
        found = focused_in(node.get_child_at_index(index))
        if found is not None:
            return found
    return None


desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(index)
    found = focused_in(app)
    if found is None:
        continue
    text = found.get_text_iface()
    content = text.get_text(0, text.get_character_count()) if text is not None else ""
    print(found.get_name())
    print(found.get_localized_role_name())
    print(content.replace("\n", "\\n"))
    sys.exit(0)
sys.exit(1)
