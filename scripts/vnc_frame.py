#!/usr/bin/env python3
"""Takes one frame from a VNC server (RFB 3.3 or 3.8, no password, raw encoding) and
prints the size of the screen and the rectangle that holds every pixel that
is not black: on the demo's screen, which has no desktop, that is the window.

    vnc_frame.py HOST PORT [--wait SECONDS] [--save FRAME.ppm]

Output: "screen WxH" and "window X,Y WxH" (or "window none")."""

import argparse
import socket
import struct
import sys
import time


def receive(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the VNC server closed the connection")
        data += chunk
    return bytes(data)


def connect(host, port, wait):
    deadline = time.monotonic() + wait
    while True:
        try:
            return socket.create_connection((host, port), timeout=10)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def take_frame(sock):
    version = receive(sock, 12)
    if not version.startswith(b"RFB "):
        raise ConnectionError("not a VNC server: %r" % version)
    if version >= b"RFB 003.007":
        sock.sendall(b"RFB 003.008\n")
        types = receive(sock, receive(sock, 1)[0])
        if 1 not in types:  # 1: no authentication
            raise ConnectionError("the server asks for a password")
        sock.sendall(bytes([1]))
        if struct.unpack(">I", receive(sock, 4))[0] != 0:
            raise ConnectionError("the server refused the connection")
    else:
        # Version 3.3 (Qt's server): the server names the one security type.
        sock.sendall(b"RFB 003.003\n")
        if struct.unpack(">I", receive(sock, 4))[0] != 1:
            raise ConnectionError("the server asks for a password")
    sock.sendall(bytes([1]))  # ClientInit: share the screen
    width, height = struct.unpack(">HH", receive(sock, 4))
    receive(sock, 16)  # the server's pixel format: replaced below
    receive(sock, struct.unpack(">I", receive(sock, 4))[0])  # desktop name
    # SetPixelFormat: 32 bits per pixel, depth 24, little endian, true colour,
    # red at bit 16, green at 8, blue at 0.
    sock.sendall(struct.pack(">B3xBBBBHHHBBB3x", 0, 32, 24, 0, 1, 255, 255, 255, 16, 8, 0))
    sock.sendall(struct.pack(">BxHi", 2, 1, 0))  # SetEncodings: raw only
    sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, width, height))  # whole screen
    frame = bytearray(width * height * 4)
    while True:
        message = receive(sock, 1)[0]
        if message == 0:
            break
        if message == 2:  # bell
            continue
        if message == 3:  # server cut text
            receive(sock, 3)
            receive(sock, struct.unpack(">I", receive(sock, 4))[0])
            continue
        raise ConnectionError("unexpected message %d" % message)
    receive(sock, 1)
    for _ in range(struct.unpack(">H", receive(sock, 2))[0]):
        x, y, w, h, encoding = struct.unpack(">HHHHi", receive(sock, 12))
        if encoding != 0:
            raise ConnectionError("the server used encoding %d" % encoding)
        pixels = receive(sock, w * h * 4)
        for row in range(h):
            start = ((y + row) * width + x) * 4
            frame[start:start + w * 4] = pixels[row * w * 4:(row + 1) * w * 4]
    return width, height, frame


def lit_rectangle(width, height, frame):
    frame = bytearray(frame)
    frame[3::4] = bytes(width * height)  # the unused fourth byte of each pixel
    left, top, right, bottom = width, None, -1, None
    for y in range(height):
        row = bytes(frame[y * width * 4:(y + 1) * width * 4])
        lit = row.strip(b"\0")
        if not lit:
            continue
        top = y if top is None else top
        bottom = y
        left = min(left, (len(row) - len(row.lstrip(b"\0"))) // 4)
        right = max(right, (len(row.rstrip(b"\0")) - 1) // 4)
    if top is None:
        return None
    return left, top, right - left + 1, bottom - top + 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--wait", type=float, default=30, help="seconds to wait for the server")
    parser.add_argument("--save", help="write the frame to this PPM file")
    args = parser.parse_args()
    with connect(args.host, args.port, args.wait) as sock:
        width, height, frame = take_frame(sock)
    if args.save:
        with open(args.save, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (width, height))
            for i in range(0, len(frame), 4):
                out.write(bytes((frame[i + 2], frame[i + 1], frame[i])))
    print("screen %dx%d" % (width, height))
    rect = lit_rectangle(width, height, frame)
    print("window none" if rect is None else "window %d,%d %dx%d" % rect)


if __name__ == "__main__":
    sys.exit(main())
