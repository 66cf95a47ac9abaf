#!/usr/bin/python3
"""An input method daemon as the toolkit's ibus input context finds one: a bus of its own
(a private dbus-daemon) named in an address file, on which it owns org.freedesktop.IBus,
makes input contexts and answers their calls, every reply LATE_MS late, and never answers
ProcessKeyEvent when told "silent-keys" (a hung input method).

    ibus.py ADDRESS_FILE LOG [LATE_MS | silent-keys]

Writes the address file (IBUS_ADDRESS_FILE for the program) once it serves, and one line
per call to LOG: the time in milliseconds since the epoch and the call's member."""
import os
import signal
import subprocess
import sys
import time

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

address_file, log_path = sys.argv[1], sys.argv[2]
mode = sys.argv[3] if len(sys.argv) > 3 else "0"
late_ms = 0 if mode == "silent-keys" else int(mode)

daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                          stdout=subprocess.PIPE, text=True)
address = daemon.stdout.readline().strip()
DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
bus.request_name("org.freedesktop.IBus")
log = open(log_path, "a", buffering=1)
contexts = 0


def reply_to(call):
    global contexts
    member = call.get_member()
    log.write("%d %s\n" % (time.time() * 1000, member))
    if member == "ProcessKeyEvent" and mode == "silent-keys":
        return
    reply = dbus.lowlevel.MethodReturnMessage(call)
    if member == "CreateInputContext":
        contexts += 1
        reply.append(dbus.ObjectPath("/org/freedesktop/IBus/InputContext_%d" % contexts), signature="o")
    elif member == "ProcessKeyEvent":
        reply.append(False, signature="b")
    GLib.timeout_add(late_ms, lambda: bus.send_message(reply) and False)


def on_message(_, message):
    if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL or message.get_interface() == "org.freedesktop.DBus":
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    reply_to(message)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


bus.add_message_filter(on_message)
with open(address_file, "w") as f:
    f.write("IBUS_ADDRESS=%s\nIBUS_DAEMON_PID=%d\n" % (address, os.getpid()))
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
try:
    loop.run()
finally:
    daemon.terminate()
