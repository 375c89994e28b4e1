#!/usr/bin/env python3
"""A window manager that gives windows a shape of its own, as tiling window
managers do: every top-level window whose name starts with --name is put at
(0, 0) in --width x --height whatever size it asks for (its size hints
and later resizes included); other windows are mapped as they ask.

Uses libX11 through ctypes. Writes the file --ready once it manages the
screen of $DISPLAY; ends with the X server.
"""
import argparse
import ctypes
import ctypes.util
import sys

MAP_REQUEST, CONFIGURE_REQUEST = 20, 23
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class ConfigureRequest(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("parent", ctypes.c_ulong),
        ("window", ctypes.c_ulong),
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("above", ctypes.c_ulong),
        ("detail", ctypes.c_int),
        ("value_mask", ctypes.c_ulong),
    ]


class MapRequest(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("parent", ctypes.c_ulong),
        ("window", ctypes.c_ulong),
    ]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("configure", ConfigureRequest), ("map", MapRequest),
                ("pad", ctypes.c_long * 24)]


class Changes(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("x", "y", "width", "height", "border_width")] + [
        ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--width", type=int, required=True)
    parser.add_argument("--height", type=int, required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.POINTER(Changes)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    # A window gone before its request is handled raises an X error: it is
    # ignored.
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore = handler_type(lambda display, error: 0)
    x11.XSetErrorHandler(ignore)

    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    x11.XSelectInput(display, root, SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK)
    x11.XSync(display, 0)
    with open(args.ready, "w") as ready:
        ready.write("managing\n")

    def shaped(window):
        name = ctypes.c_char_p()
        if not x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
            return False
        return name.value.decode("utf-8", "replace").startswith(args.name)

    event = Event()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == MAP_REQUEST:
            window = event.map.window
            if shaped(window):
                x11.XMoveResizeWindow(display, window, 0, 0, args.width, args.height)
            x11.XMapWindow(display, window)
            x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        elif event.type == CONFIGURE_REQUEST:
            request = event.configure
            if shaped(request.window):
                x11.XMoveResizeWindow(display, request.window, 0, 0, args.width, args.height)
            else:
                changes = Changes(request.x, request.y, request.width, request.height, request.border_width,
                                  request.above, request.detail)
                x11.XConfigureWindow(display, request.window, request.value_mask & 0x7F, ctypes.byref(changes))
        x11.XSync(display, 0)


if __name__ == "__main__":
    sys.exit(main())
