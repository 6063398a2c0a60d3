#!/usr/bin/python3
"""The Qt window as a screen reader sees it, through AT-SPI (pyatspi).

  atspi_window.py tree             every object of the window: role, name, states
  atspi_window.py status           the status line's text, then "failed" or "plain"
  atspi_window.py focused          the role and name of the object with the focus
  atspi_window.py listen SECONDS COMMAND
                                   runs COMMAND (a shell line) and prints what was
                                   announced meanwhile, for SECONDS after it began:
                                   focus, value and name changes, one a line, and
                                   the gauge's value and description as sampled
                                   every 50 ms ("sample VALUE | DESCRIPTION")

Lines are "role|name|state,state"; values as whole numbers. Exits 2 when the
window is not on the accessibility bus.
"""

import subprocess
import sys
import threading
import time

import pyatspi

APP = "Kelvaro"


def window():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            if app is not None and app.name == APP:
                for child in app:
                    if child is not None and child.getRoleName() == "frame":
                        return child
        time.sleep(0.1)
    print("the window is not on the accessibility bus", file=sys.stderr)
    sys.exit(2)


def states(obj):
    names = []
    for state in obj.getState().getStates():
        names.append(pyatspi.stateToString(state) if hasattr(pyatspi, "stateToString") else str(state))
    return ",".join(sorted(names))


def line(obj):
    return "%s|%s|%s" % (obj.getRoleName(), obj.name, states(obj))


def walk(obj):
    yield obj
    for child in obj:
        if child is not None:
            yield from walk(child)


def find(root, role, name=None):
    for obj in walk(root):
        if obj.getRoleName() == role and (name is None or obj.name == name):
            return obj
    return None


def tree():
    for obj in walk(window()):
        text = line(obj)
        try:
            value = obj.queryValue()
            text += "|value=%d" % round(value.currentValue)
        except NotImplementedError:
            pass
        print(text.replace("\n", "\\n"))


def status():
    bar = find(window(), "status bar")
    text = find(bar, "label")
    icon = find(bar, "image", "Not a success")
    showing = icon is not None and icon.getState().contains(pyatspi.STATE_SHOWING)
    print(text.name)
    print("failed" if showing else "plain")


def focused():
    for obj in walk(window()):
        if obj.getState().contains(pyatspi.STATE_FOCUSED):
            print("%s|%s" % (obj.getRoleName(), obj.name))
            return
    print("none|")


def listen(seconds, command):
    heard = []
    lock = threading.Lock()
    gauge = find(window(), "progress bar")

    def on_event(event):
        try:
            source = event.source
            # A change of name names the object only: its name is read now,
            # as a screen reader reads it.
            text = "%s %s|%s" % (event.type, source.getRoleName(), source.name)
            if event.type.startswith("object:property-change:accessible-value") or event.type.startswith(
                "object:value-changed"
            ):
                value = event.any_data if isinstance(event.any_data, (int, float)) else source.queryValue().currentValue
                text += "|value=%d" % round(value)
        except Exception as error:  # an object gone meanwhile
            text = "%s (%s)" % (event.type, error)
        with lock:
            heard.append(text.replace("\n", "\\n"))

    for kind in ("focus:", "object:state-changed:focused", "object:property-change:accessible-name",
                 "object:property-change:accessible-value", "object:value-changed",
                 "object:property-change:accessible-description", "object:state-changed:showing"):
        pyatspi.Registry.registerEventListener(on_event, kind)

    def act():
        time.sleep(0.5)
        subprocess.Popen(command, shell=True)
        end = time.time() + seconds
        while time.time() < end:
            try:
                sample = "sample %d | %s" % (round(gauge.queryValue().currentValue), gauge.description)
            except Exception as error:
                sample = "sample (%s)" % error
            with lock:
                heard.append(sample)
            time.sleep(0.05)
        pyatspi.Registry.stop()

    threading.Thread(target=act, daemon=True).start()
    pyatspi.Registry.start()
    for text in heard:
        print(text)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "tree"
    if what == "tree":
        tree()
    elif what == "status":
        status()
    elif what == "focused":
        focused()
    elif what == "listen":
        listen(float(sys.argv[2]), sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
