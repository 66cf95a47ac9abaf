#!/usr/bin/python3
"""Desktop services that take calls and never answer: owns each NAME on the session bus
(the portal, a global menu's registrar, a notification or status service, ...) and writes
one line per call to standard error, the time in milliseconds since the epoch, the name
called and the member, without ever replying.

    silentnames.py NAME..."""
import signal
import sys
import time

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
bus.set_exit_on_disconnect(True)
names = sys.argv[1:]
for name in names:
    bus.request_name(name)
held = []  # calls kept, so that no reply is ever sent for them


def on_message(_, message):
    if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL or message.get_interface() == "org.freedesktop.DBus":
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    sys.stderr.write("%d %s %s.%s\n" % (time.time() * 1000, message.get_destination(), message.get_interface(),
                                        message.get_member()))
    sys.stderr.flush()
    held.append(message)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


bus.add_message_filter(on_message)
print("ready", flush=True)
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
