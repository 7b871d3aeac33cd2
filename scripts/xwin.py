#!/usr/bin/env python3
"""Looks at and drives the windows of an X display, for black-box tests.

Only the standard library, over libX11 and libXtst (ctypes):

  xwin.py find TITLE              window ids whose name is TITLE, one a line
  xwin.py shot WINDOW FILE.png    a screenshot of the window (id, or root)
  xwin.py colours WINDOW [X Y W H]  how many distinct colours it shows
  xwin.py keys WINDOW KEY...      focus the window, then type each key:
                                  a key name (Return, Escape, F1, a) with
                                  modifiers joined by '+' (ctrl+n, alt+f,
                                  ctrl+shift+s); text:WORD types WORD
  xwin.py click X Y [BUTTON]      a click at root coordinates (1 left,
                                  3 right, 4/5 wheel)

WINDOW is a decimal or 0x id, or "root". The display is $DISPLAY. Exit
status 0, 1 when the window is not found or X cannot be reached.
"""
import ctypes
import ctypes.util
import struct
import sys
import time
import zlib

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = None

Window = ctypes.c_ulong
Display_p = ctypes.c_void_p


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


_x11.XOpenDisplay.restype = Display_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [Display_p]
_x11.XQueryTree.argtypes = [Display_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XFetchName.argtypes = [Display_p, Window, ctypes.POINTER(ctypes.c_char_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGetWindowAttributes.argtypes = [Display_p, Window, ctypes.POINTER(XWindowAttributes)]
_x11.XGetImage.restype = ctypes.POINTER(XImage)
_x11.XGetImage.argtypes = [Display_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [Display_p, ctypes.c_ulong]
_x11.XSetInputFocus.argtypes = [Display_p, Window, ctypes.c_int, ctypes.c_ulong]
_x11.XRaiseWindow.argtypes = [Display_p, Window]
_x11.XSync.argtypes = [Display_p, ctypes.c_int]
_x11.XFlush.argtypes = [Display_p]

ZPixmap = 2
AllPlanes = 0xFFFFFFFF
RevertToParent = 2
MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L",
             "meta": "Meta_L", "super": "Super_L"}


def xtst():
    global _xtst
    if _xtst is None:
        _xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        _xtst.XTestFakeKeyEvent.argtypes = [Display_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _xtst.XTestFakeButtonEvent.argtypes = [Display_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _xtst.XTestFakeMotionEvent.argtypes = [Display_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_ulong]
    return _xtst


def open_display():
    d = _x11.XOpenDisplay(None)
    if not d:
        raise SystemExit("xwin: cannot open the X display")
    return d


def children(d, w):
    root, parent = Window(), Window()
    kids = ctypes.POINTER(Window)()
    n = ctypes.c_uint()
    if not _x11.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                           ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if kids:
        _x11.XFree(kids)
    return out


def name_of(d, w):
    name = ctypes.c_char_p()
    if _x11.XFetchName(d, w, ctypes.byref(name)) and name.value is not None:
        text = name.value.decode("utf-8", "replace")
        _x11.XFree(name)
        return text
    return None


def find(d, title):
    found, stack = [], [_x11.XDefaultRootWindow(d)]
    while stack:
        w = stack.pop()
        if name_of(d, w) == title:
            found.append(w)
        stack.extend(children(d, w))
    return sorted(found)


def window_arg(d, text):
    if text == "root":
        return _x11.XDefaultRootWindow(d)
    return int(text, 0)


def grab(d, w, rect=None):
    """The window's pixels as (width, height, rows of RGB bytes)."""
    attrs = XWindowAttributes()
    if not _x11.XGetWindowAttributes(d, w, ctypes.byref(attrs)):
        raise SystemExit("xwin: no such window")
    x, y, width, height = rect if rect else (0, 0, attrs.width, attrs.height)
    img = _x11.XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap)
    if not img:
        raise SystemExit("xwin: the window's image cannot be read (is it mapped?)")
    im = img.contents
    if im.bits_per_pixel != 32:
        raise SystemExit("xwin: only 24/32-bit displays are read")
    stride = im.bytes_per_line
    raw = ctypes.string_at(im.data, stride * im.height)
    shifts = [(m, (m & -m).bit_length() - 1) for m in (im.red_mask, im.green_mask, im.blue_mask)]
    rows = []
    for r in range(im.height):
        words = struct.unpack_from("<%dI" % im.width, raw, r * stride)
        rows.append(bytes(b for p in words for b in ((p & m) >> s for m, s in shifts)))
    size = im.width, im.height
    _x11.XFree(im.data)
    _x11.XFree(img)
    return size[0], size[1], rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def keycode(d, name):
    sym = _x11.XStringToKeysym(name.encode())
    code = _x11.XKeysymToKeycode(d, sym) if sym else 0
    if not code:
        raise SystemExit("xwin: unknown key %r" % name)
    return code


def press(d, combo):
    parts = combo.split("+")
    mods = [keycode(d, MODIFIERS[p.lower()]) for p in parts[:-1]]
    key = parts[-1]
    shifted = len(key) == 1 and key.isupper()
    if shifted:
        mods.append(keycode(d, "Shift_L"))
    code = keycode(d, key)
    t = xtst()
    for m in mods:
        t.XTestFakeKeyEvent(d, m, 1, 0)
    t.XTestFakeKeyEvent(d, code, 1, 0)
    t.XTestFakeKeyEvent(d, code, 0, 0)
    for m in reversed(mods):
        t.XTestFakeKeyEvent(d, m, 0, 0)
    _x11.XSync(d, 0)
    time.sleep(0.02)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 1
    d = open_display()
    cmd = argv[1]
    if cmd == "find" and len(argv) == 3:
        ids = find(d, argv[2])
        for w in ids:
            print("0x%x" % w)
        return 0 if ids else 1
    if cmd == "shot" and len(argv) == 4:
        write_png(argv[3], *grab(d, window_arg(d, argv[2])))
        return 0
    if cmd == "colours" and len(argv) in (3, 7):
        rect = tuple(int(v) for v in argv[3:7]) if len(argv) == 7 else None
        _, _, rows = grab(d, window_arg(d, argv[2]), rect)
        print(len({row[i:i + 3] for row in rows for i in range(0, len(row), 3)}))
        return 0
    if cmd == "keys" and len(argv) >= 4:
        w = window_arg(d, argv[2])
        _x11.XRaiseWindow(d, w)
        _x11.XSetInputFocus(d, w, RevertToParent, 0)
        _x11.XSync(d, 0)
        time.sleep(0.05)
        for k in argv[3:]:
            if k.startswith("text:"):
                for c in k[5:]:
                    press(d, {" ": "space", ".": "period", "-": "minus", "/": "slash",
                              "_": "shift+underscore", "'": "apostrophe",
                              "=": "equal"}.get(c, c))
            else:
                press(d, k)
        return 0
    if cmd == "click" and len(argv) in (4, 5):
        button = int(argv[4]) if len(argv) == 5 else 1
        t = xtst()
        t.XTestFakeMotionEvent(d, -1, int(argv[2]), int(argv[3]), 0)
        t.XTestFakeButtonEvent(d, button, 1, 0)
        t.XTestFakeButtonEvent(d, button, 0, 0)
        _x11.XSync(d, 0)
        return 0
    print(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
