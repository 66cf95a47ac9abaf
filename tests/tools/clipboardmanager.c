/* A clipboard manager of a desktop, as the tests and scripts/exittime.sh need one: it owns
 * CLIPBOARD_MANAGER on the display and answers a program that asks it, as that program
 * ends, to keep its clipboard (SAVE_TARGETS).
 *
 *   zemtest_clipboardmanager keep [DELAY_MS]   fetches the text and answers (DELAY_MS later)
 *   zemtest_clipboardmanager silent            is asked and never answers, as a hung one
 *
 * Prints "ready" once it owns the selection, "asked" for each request, and "kept <text>"
 * for each text it kept, a line each, flushed. Ends when the display closes or on a signal. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <xcb/xcb.h>

static xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply != NULL ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

static void Say(const char* what, const char* text, int length) {
    printf("%s%s%.*s\n", what, text != NULL ? " " : "", text != NULL ? length : 0, text != NULL ? text : "");
    fflush(stdout);
}

/* Converts CLIPBOARD to UTF8_STRING into our own window's property and prints what came. */
static void KeepClipboard(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t clipboard, xcb_atom_t utf8,
                          xcb_atom_t property) {
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection)) != NULL) {
        const int type = event->response_type & 0x7f;
        free(event);
        if (type == XCB_SELECTION_NOTIFY) {
            break;
        }
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), NULL);
    if (reply != NULL && reply->type != XCB_ATOM_NONE) {
        Say("kept", (const char*)xcb_get_property_value(reply), xcb_get_property_value_length(reply));
    } else {
        Say("kept", "", 0);
    }
    free(reply);
}

static void Answer(xcb_connection_t* connection, const xcb_selection_request_event_t* request) {
    xcb_selection_notify_event_t notify;
    memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = request->property;
    xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, (const char*)&notify);
    xcb_flush(connection);
}

int main(int argc, char** argv) {
    const int keep = argc >= 2 && strcmp(argv[1], "keep") == 0;
    if (argc < 2 || (!keep && strcmp(argv[1], "silent") != 0)) {
        fprintf(stderr, "usage: %s keep [DELAY_MS] | silent\n", argv[0]);
        return 2;
    }
    const long delayMs = keep && argc >= 3 ? strtol(argv[2], NULL, 10) : 0;
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, NULL);
    const xcb_atom_t manager = Atom(connection, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = Atom(connection, "SAVE_TARGETS");
    const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    const xcb_atom_t property = Atom(connection, "ZEMTEST_KEPT");
    xcb_set_selection_owner(connection, window, manager, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), NULL);
    const int owned = owner != NULL && owner->owner == window;
    free(owner);
    if (!owned) {
        fprintf(stderr, "%s: another program owns CLIPBOARD_MANAGER\n", argv[0]);
        return 1;
    }
    Say("ready", NULL, 0);

    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection)) != NULL) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const xcb_selection_request_event_t request = *(xcb_selection_request_event_t*)event;
            if (request.selection == manager && request.target == saveTargets) {
                Say("asked", NULL, 0);
                if (keep) {
                    KeepClipboard(connection, window, clipboard, utf8, property);
                    const struct timespec delay = {delayMs / 1000, (delayMs % 1000) * 1000000L};
                    nanosleep(&delay, NULL);
                    Answer(connection, &request);
                }
            }
        }
        free(event);
    }
    return 0;
}
