#!/usr/bin/env python3
"""Writes a small FLI animation: a shaded ball bouncing to and fro over a
chequered floor under an evening sky, 320 x 200 in 256 colours.

The file is written from the format's description, byte by byte:
a 128-byte file header (magic 0xAF11, the frame count, 320 x 200 x 8 bits,
the speed in 1/70 s); frame 0 with a colour chunk (type 11, 6-bit values)
and a byte-run chunk (type 15) of the whole first picture; frames 1 to N-1
with line-delta chunks (type 12) of what changed since the frame before;
and the closing ring frame, a line delta from the last picture back to the
first, so that playback loops without a jump.

Usage: write-fli.py OUT.fli
"""
import math
import struct
import sys

WIDTH, HEIGHT = 320, 200
FRAMES = 40          # pictures in one loop, not counting the ring frame
SPEED = 4            # 1/70 s per frame: about 17 frames a second
HORIZON = 112        # first floor row
GROUND = 186         # row the ball touches at the bottom of a bounce
RADIUS = 15

# Palette layout (entries hold 6-bit red, green, blue).
SKY, SKY_SHADES = 1, 64          # rows of the sky, top to horizon
FLOOR_LIGHT, FLOOR_DARK = 65, 81  # tiles by depth, 16 shades each
SHADOW_LIGHT, SHADOW_DARK = 97, 113
FLOOR_SHADES = 16
BALL, BALL_SHADES = 129, 64       # dark red through red to a white highlight
HAZE = 193                         # far floor, where tiles would be finer than pixels


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def palette():
    colours = [(0, 0, 0)] * 256
    for i in range(SKY_SHADES):
        t = i / (SKY_SHADES - 1)
        top, middle, horizon = (4, 6, 22), (30, 22, 42), (63, 44, 24)
        colours[SKY + i] = mix(top, middle, t / 0.6) if t < 0.6 else mix(middle, horizon, (t - 0.6) / 0.4)
    for i in range(FLOOR_SHADES):
        t = i / (FLOOR_SHADES - 1)  # 0 far, 1 near
        light = mix((40, 32, 30), (60, 56, 48), t)
        dark = mix((24, 14, 22), (14, 24, 30), t)
        colours[FLOOR_LIGHT + i] = light
        colours[FLOOR_DARK + i] = dark
        colours[SHADOW_LIGHT + i] = tuple(c * 5 // 8 for c in light)
        colours[SHADOW_DARK + i] = tuple(c * 5 // 8 for c in dark)
        colours[HAZE + i] = mix(light, dark, 0.5)
    for i in range(48):
        colours[BALL + i] = mix((8, 0, 2), (63, 10, 8), i / 47)
    for i in range(16):
        colours[BALL + 48 + i] = mix((63, 10, 8), (63, 63, 60), (i + 1) / 16)
    return colours


def background():
    """The sky by rows, then a chequered floor seen in perspective."""
    pixels = bytearray(WIDTH * HEIGHT)
    for y in range(HORIZON):
        pixels[y * WIDTH:(y + 1) * WIDTH] = bytes([SKY + y * SKY_SHADES // HORIZON]) * WIDTH
    tiles = []  # per pixel: (light tile?, depth shade), kept for the shadow
    for y in range(HORIZON, HEIGHT):
        distance = y - HORIZON + 4
        depth = 1600 / distance
        shade = min(FLOOR_SHADES - 1, (y - HORIZON) * FLOOR_SHADES // (HEIGHT - HORIZON))
        row = []
        hazy = 24 * distance * distance / 1600 < 3  # a tile shallower than 3 rows
        for x in range(WIDTH):
            across = (x - WIDTH / 2) * depth / 160
            light = (math.floor(across / 24) + math.floor(depth / 24)) % 2 == 0
            row.append((light, shade))
            pixels[y * WIDTH + x] = HAZE + shade if hazy else (FLOOR_LIGHT if light else FLOOR_DARK) + shade
        tiles.append(row)
    return pixels, tiles


def picture(frame, base, tiles):
    """The picture of one frame: the floor darkened under the ball, then the ball."""
    phase = frame / FRAMES
    cx = WIDTH / 2 + 118 * math.sin(2 * math.pi * phase)
    lift = 78 * abs(math.sin(4 * math.pi * phase))
    cy = GROUND - RADIUS - lift
    pixels = bytearray(base)

    # The shadow shrinks as the ball rises.
    rx, ry = RADIUS * (1.2 - lift / 200), 4.0 * (1.2 - lift / 200)
    for y in range(int(GROUND - ry) - 1, int(GROUND + ry) + 2):
        for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
            if 0 <= x < WIDTH and HORIZON <= y < HEIGHT:
                if ((x - cx) / rx) ** 2 + ((y - GROUND) / ry) ** 2 <= 1:
                    light, shade = tiles[y - HORIZON][x]
                    pixels[y * WIDTH + x] = (SHADOW_LIGHT if light else SHADOW_DARK) + shade

    lx, ly, lz = -0.45, -0.6, 0.66  # light from the upper left, towards the viewer
    norm = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / norm, ly / norm, lz / norm
    for y in range(int(cy - RADIUS) - 1, int(cy + RADIUS) + 2):
        for x in range(int(cx - RADIUS) - 1, int(cx + RADIUS) + 2):
            dx, dy = (x + 0.5 - cx) / RADIUS, (y + 0.5 - cy) / RADIUS
            d2 = dx * dx + dy * dy
            if d2 > 1 or not (0 <= x < WIDTH and 0 <= y < HEIGHT):
                continue
            dz = math.sqrt(1 - d2)
            diffuse = max(0.0, dx * lx + dy * ly + dz * lz)
            # Highlight where the reflected light comes straight to the viewer.
            reflect_z = 2 * diffuse * dz - lz
            spec = max(0.0, reflect_z) ** 24
            if spec > 0.08:
                index = BALL + 48 + min(15, int(spec * 16))
            else:
                index = BALL + min(47, int((0.12 + 0.88 * diffuse) * 47))
            pixels[y * WIDTH + x] = index
    return pixels


def pad(data):
    return data + b'\0' if len(data) % 2 else data


def chunk(kind, data):
    data = pad(data)
    return struct.pack('<IH', 6 + len(data), kind) + data


def colour_chunk(colours):
    # One packet: skip no colour, set 256 (a count of 0).
    data = struct.pack('<HBB', 1, 0, 0) + bytes(c for rgb in colours for c in rgb)
    return chunk(11, data)


def byte_run_line(line):
    """Packets for one line: a positive size repeats one byte, a negative
    size copies that many bytes."""
    packets, x = [], 0
    while x < len(line):
        run = 1
        while x + run < len(line) and run < 127 and line[x + run] == line[x]:
            run += 1
        if run >= 3:
            packets.append(struct.pack('<bB', run, line[x]))
            x += run
            continue
        start = x
        while x < len(line) and x - start < 128:
            if x + 2 < len(line) and line[x] == line[x + 1] == line[x + 2]:
                break
            x += 1
        packets.append(struct.pack('<b', -(x - start)) + bytes(line[start:x]))
    assert len(packets) < 256
    return bytes([len(packets)]) + b''.join(packets)


def byte_run_chunk(pixels):
    return chunk(15, b''.join(byte_run_line(pixels[y * WIDTH:(y + 1) * WIDTH])
                              for y in range(HEIGHT)))


def delta_line(old, new):
    """Packets for one line: a skip of unchanged pixels, then a positive
    size copies bytes, a negative size repeats one byte."""
    packets, x, position = [], 0, 0
    while True:
        while x < WIDTH and old[x] == new[x]:
            x += 1
        if x == WIDTH:
            break
        while x - position > 255:  # a skip reaches 255 pixels: rewrite one
            packets.append(struct.pack('<BbB', 255, 1, new[position + 255]))
            position += 256
        skip = x - position
        run = 1
        while x + run < WIDTH and run < 128 and new[x + run] == new[x]:
            run += 1
        if run >= 3:
            packets.append(struct.pack('<BbB', skip, -run, new[x]))
            x += run
        else:
            start = x
            # Copy up to the next run of three or three unchanged pixels.
            while x < WIDTH and x - start < 127:
                if x + 2 < WIDTH and new[x] == new[x + 1] == new[x + 2]:
                    break
                if x + 2 < WIDTH and all(old[i] == new[i] for i in range(x, x + 3)):
                    break
                x += 1
            packets.append(struct.pack('<Bb', skip, x - start) + bytes(new[start:x]))
        position = x
    assert len(packets) < 256
    return bytes([len(packets)]) + b''.join(packets)


def delta_chunk(old, new):
    changed = [y for y in range(HEIGHT)
               if old[y * WIDTH:(y + 1) * WIDTH] != new[y * WIDTH:(y + 1) * WIDTH]]
    first, last = changed[0], changed[-1]
    lines = b''.join(delta_line(old[y * WIDTH:(y + 1) * WIDTH], new[y * WIDTH:(y + 1) * WIDTH])
                     for y in range(first, last + 1))
    return chunk(12, struct.pack('<HH', first, last - first + 1) + lines)


def frame(chunks):
    body = b''.join(chunks)
    return struct.pack('<IHH8x', 16 + len(body), 0xF1FA, len(chunks)) + body


def main():
    base, tiles = background()
    pictures = [picture(n, base, tiles) for n in range(FRAMES)]
    frames = [frame([colour_chunk(palette()), byte_run_chunk(pictures[0])])]
    for n in range(1, FRAMES):
        frames.append(frame([delta_chunk(pictures[n - 1], pictures[n])]))
    frames.append(frame([delta_chunk(pictures[-1], pictures[0])]))  # the ring frame
    body = b''.join(frames)
    header = struct.pack('<IHHHHHHH', 128 + len(body), 0xAF11, FRAMES, WIDTH, HEIGHT, 8, 3, SPEED)
    header += bytes(128 - len(header))
    with open(sys.argv[1], 'wb') as out:
        out.write(header + body)


if __name__ == '__main__':
    main()
