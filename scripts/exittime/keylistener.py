#!/usr/bin/python3
"""A screen reader's keystroke listener: registered with the accessibility registry's
device event controller for every key pressed or released without a modifier, so that
the registry hands each key of every program to it and waits for its answer. It answers
"not consumed" LATE_MS late, or never when told "silent" (a screen reader that hangs).

    keylistener.py [LATE_MS | silent] ACCESSIBILITY_BUS_ADDRESS

Says on standard error once it has registered, and each key it is handed."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

address = sys.argv[-1]
mode = sys.argv[1] if len(sys.argv) > 2 else "0"
PATH = "/org/a11y/atspi/listeners/zemexittime"


class Listener(dbus.service.Object):
    @dbus.service.method("org.a11y.atspi.DeviceEventListener", in_signature="(uiuuisb)", out_signature="b",
                         async_callbacks=("answer", "fail"))
    def NotifyEvent(self, event, answer, fail):
        sys.stderr.write("key %s\n" % event[1])
        sys.stderr.flush()
        if mode != "silent":
            GLib.timeout_add(int(mode), lambda: answer(False) and False)


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
bus.set_exit_on_disconnect(True)
listener = Listener(bus, PATH)
# The registry answers false however the registration went; it announces the listener with
# KeystrokeListenerRegistered.
bus.call_blocking(
    "org.a11y.atspi.Registry", "/org/a11y/atspi/registry/deviceeventcontroller",
    "org.a11y.atspi.DeviceEventController", "RegisterKeystrokeListener", "oa(iisi)uu(bbb)",
    (dbus.ObjectPath(PATH), [], 0, 3, (True, True, False)))
sys.stderr.write("registered\n")
sys.stderr.flush()
GLib.MainLoop().run()
