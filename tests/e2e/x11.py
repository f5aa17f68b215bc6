#!/usr/bin/env python3
"""Small X11 requests the desktop scripts need and no installed tool makes (libX11 through ctypes).

  x11.py wm-running        exit status 0 when a window manager holds the screen's root window
  x11.py close WINDOW      asks WINDOW to close, as a window manager's close button does
  x11.py close WINDOW FILE BYTES
                           the same the moment FILE holds BYTES bytes or more; exit status 1 when
                           it does not within 30 s
  x11.py grab FILE.png     a screenshot of the whole screen
  x11.py colour WINDOW X Y RRGGBB
                           exit status 0 when WINDOW shows about that colour at X Y (its own
                           coordinates), 1 when not or when it is not on the screen
"""
import ctypes
import os
import struct
import sys
import time
import zlib

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class ErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class Image(ctypes.Structure):  # the leading members of XImage
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("x11.py: cannot open the display")
root = x.XDefaultRootWindow(display)


def collect_errors():
    """Keeps the X errors that follow in a list instead of ending the program."""
    failed = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ErrorEvent))
    collect_errors.handler = handler_type(lambda _display, error: failed.append(error.contents.error_code) or 0)
    x.XSetErrorHandler(collect_errors.handler)
    return failed


def wm_running():
    # Only one client may redirect the root window's structure requests: the window manager.
    failed = collect_errors()
    substructure_redirect = 1 << 20
    x.XSelectInput(display, root, substructure_redirect)
    x.XSync(display, 0)
    return bool(failed)


def close(window):
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)


def close_when(window, path, size):
    # Polled every millisecond: the close lands a few milliseconds after the file has grown.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            if os.stat(path).st_size >= size:
                close(window)
                return True
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    return False


def grab(path):
    width, height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
    image = x.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, 2).contents  # ZPixmap
    if image.bits_per_pixel != 32:
        sys.exit("x11.py: a 24-bit screen is expected")
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = []
    for y in range(height):
        line = raw[y * image.bytes_per_line:y * image.bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]  # BGRX
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def colour_near(window, px, py, expected):
    collect_errors()  # a window that is not viewable has no image
    image = x.XGetImage(display, window, px, py, 1, 1, 0xFFFFFFFF, 2)
    if not image or image.contents.bits_per_pixel != 32:
        return False
    blue, green, red = image.contents.data[0], image.contents.data[1], image.contents.data[2]
    want = [int(expected[i:i + 2], 16) for i in (0, 2, 4)]
    # Blending may round a step apart; another control or state is far off.
    return all(abs(have - wanted) <= 8 for have, wanted in zip((red, green, blue), want))


command = sys.argv[1] if len(sys.argv) > 1 else ""
if command == "wm-running":
    sys.exit(0 if wm_running() else 1)
elif command == "close" and len(sys.argv) == 3:
    close(int(sys.argv[2], 0))
elif command == "close" and len(sys.argv) == 5:
    sys.exit(0 if close_when(int(sys.argv[2], 0), sys.argv[3], int(sys.argv[4])) else 1)
elif command == "grab" and len(sys.argv) == 3:
    grab(sys.argv[2])
elif command == "colour" and len(sys.argv) == 6:
    sys.exit(0 if colour_near(int(sys.argv[2], 0), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]) else 1)
else:
    sys.exit(__doc__)
