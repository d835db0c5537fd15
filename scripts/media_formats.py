"""File writers for the media that ship in data/languages: baseline JPEG, 24-bit BMP, ICO with
32-bit images and AND masks, 16-bit PCM WAVE, and PNG for looking at the pictures.

Pictures come in as rows of (r, g, b, a) tuples with channels in 0..1, top row first. Only the
Python standard library is used, and every writer is deterministic: the same picture gives the
same bytes.
"""

import math
import struct
import zlib


def _byte(value):
    return max(0, min(255, int(round(value * 255.0))))


def _rgb_over_white(pixel):
    r, g, b, a = pixel
    return (r * a + (1.0 - a), g * a + (1.0 - a), b * a + (1.0 - a))


# --- BMP -----------------------------------------------------------------------------------


def bmp_bytes(rows):
    """A 24-bit bottom-up BITMAPINFOHEADER bitmap; transparent parts become white."""
    height = len(rows)
    width = len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for pixel in row:
            r, g, b = _rgb_over_white(pixel)
            line += bytes((_byte(b), _byte(g), _byte(r)))
        line += b"\0" * (stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + pixels


# --- ICO -----------------------------------------------------------------------------------


def _icon_image(rows):
    """One icon image: BITMAPINFOHEADER of double height, BGRA rows bottom-up, then the AND
    mask (1 = transparent) with rows padded to 32 bits, for systems that ignore alpha."""
    size = len(rows)
    color = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            alpha = _byte(a)
            # Straight colours; a fully transparent pixel keeps black so it adds nothing.
            if alpha == 0:
                color += b"\0\0\0\0"
            else:
                color += bytes((_byte(b), _byte(g), _byte(r), alpha))
            if alpha < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    info = struct.pack(
        "<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(color) + len(mask), 0, 0, 0, 0
    )
    return info + color + mask


def ico_bytes(images):
    """An icon file holding the given square images (each a list of rows), smallest first."""
    entries = bytearray()
    payload = bytearray()
    offset = 6 + 16 * len(images)
    for rows in images:
        size = len(rows)
        data = _icon_image(rows)
        entries += struct.pack(
            "<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(payload)
        )
        payload += data
    return struct.pack("<HHH", 0, 1, len(images)) + entries + payload


# --- WAVE ----------------------------------------------------------------------------------


def wav_bytes(samples, rate):
    """Mono 16-bit PCM; samples are floats in -1..1."""
    data = b"".join(
        struct.pack("<h", max(-32767, min(32767, int(round(s * 32767.0))))) for s in samples
    )
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\0"
    return b"RIFF" + struct.pack("<I", len(body)) + body


# --- PNG (only for looking at the results) -------------------------------------------------


def png_bytes(rows, scale=1):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        line = bytearray()
        for pixel in row:
            r, g, b, a = pixel
            line += bytes((_byte(r), _byte(g), _byte(b), _byte(a))) * scale
        for _ in range(scale):
            raw += b"\0" + line

    def chunk(kind, data):
        return (
            struct.pack(">I", len(data))
            + kind
            + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        )

    ihdr = struct.pack(">IIBBBBB", width * scale, height * scale, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", ihdr)
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


# --- JPEG ----------------------------------------------------------------------------------
# Baseline sequential JFIF, 4:4:4, with Huffman tables built for each picture (the procedure of
# the JPEG standard's annex K.2), so no table has to be copied from anywhere.

_LUMA_QUANT = [
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
]  # fmt: skip
_CHROMA_QUANT = [
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32  # fmt: skip


def _zigzag():
    order = []
    for s in range(15):
        cells = [(y, s - y) for y in range(8) if 0 <= s - y < 8]
        if s % 2 == 0:
            cells.reverse()  # even diagonals run from bottom-left to top-right
        order += [y * 8 + x for y, x in cells]
    return order


_ZIGZAG = _zigzag()
_DCT = [
    [(math.sqrt(0.5) if u == 0 else 1.0) * 0.5 * math.cos((2 * x + 1) * u * math.pi / 16)
     for x in range(8)]
    for u in range(8)
]  # fmt: skip


def _scaled_quant(table, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [max(1, min(255, (q * scale + 50) // 100)) for q in table]


def _fdct(block):
    """Two-dimensional DCT-II of an 8x8 block given as 64 values in rows."""
    temp = [0.0] * 64
    for y in range(8):
        row = block[y * 8 : y * 8 + 8]
        for u in range(8):
            c = _DCT[u]
            temp[y * 8 + u] = sum(c[x] * row[x] for x in range(8))
    out = [0.0] * 64
    for u in range(8):
        for v in range(8):
            c = _DCT[v]
            out[v * 8 + u] = sum(c[y] * temp[y * 8 + u] for y in range(8))
    return out


def _category(value):
    value = abs(value)
    size = 0
    while value:
        size += 1
        value >>= 1
    return size


def _extra_bits(value, size):
    return value if value >= 0 else value + (1 << size) - 1


def _optimal_table(freq):
    """Code lengths (bits[1..16]) and symbols in code order for the given symbol counts."""
    freq = list(freq) + [1]  # the reserved symbol 256 keeps the all-ones code unused
    codesize = [0] * 257
    others = [-1] * 257
    while True:
        c1 = -1
        for i in range(257):
            if freq[i] and (c1 < 0 or freq[i] <= freq[c1]):
                c1 = i
        c2 = -1
        for i in range(257):
            if freq[i] and i != c1 and (c2 < 0 or freq[i] <= freq[c2]):
                c2 = i
        if c2 < 0:
            break
        freq[c1] += freq[c2]
        freq[c2] = 0
        codesize[c1] += 1
        while others[c1] >= 0:
            c1 = others[c1]
            codesize[c1] += 1
        others[c1] = c2
        codesize[c2] += 1
        while others[c2] >= 0:
            c2 = others[c2]
            codesize[c2] += 1
    bits = [0] * 33
    for size in codesize:
        if size:
            bits[size] += 1
    for i in range(32, 16, -1):
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
    i = 16
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1  # drop the reserved symbol's code
    symbols = [s for size in range(1, 33) for s in range(256) if codesize[s] == size]
    return bits[1:17], symbols


def _codes(bits, symbols):
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.acc >> self.count) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # stuffed zero after a data 0xFF
        self.acc &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)


def _segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def jpeg_bytes(rows, quality=90):
    """A baseline JFIF file; transparent parts become white."""
    height = len(rows)
    width = len(rows[0])
    quant = [_scaled_quant(_LUMA_QUANT, quality), _scaled_quant(_CHROMA_QUANT, quality)]
    planes = ([], [], [])
    for row in rows:
        ys, cbs, crs = [], [], []
        for pixel in row:
            r, g, b = (c * 255.0 for c in _rgb_over_white(pixel))
            ys.append(0.299 * r + 0.587 * g + 0.114 * b - 128.0)
            cbs.append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            crs.append(0.5 * r - 0.418688 * g - 0.081312 * b)
        for plane, line in zip(planes, (ys, cbs, crs)):
            plane.append(line)

    # Quantized blocks in scan order: per MCU one block of Y, Cb, Cr; edges repeat the last
    # row and column.
    blocks = []
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for component, plane in enumerate(planes):
                samples = [
                    plane[min(by + y, height - 1)][min(bx + x, width - 1)]
                    for y in range(8)
                    for x in range(8)
                ]
                table = quant[0 if component == 0 else 1]
                coef = _fdct(samples)
                blocks.append((component, [int(round(coef[i] / table[i])) for i in _ZIGZAG]))

    # First pass: the symbols, for the tables; second pass: the codes.
    symbols = []
    predictor = [0, 0, 0]
    for component, zz in blocks:
        diff = zz[0] - predictor[component]
        predictor[component] = zz[0]
        size = _category(diff)
        table = 0 if component == 0 else 1
        symbols.append((table, 0, size, diff, size))
        run = 0
        for k in range(1, 64):
            value = zz[k]
            if value == 0:
                run += 1
                continue
            while run > 15:
                symbols.append((table, 1, 0xF0, 0, 0))
                run -= 16
            size = _category(value)
            symbols.append((table, 1, (run << 4) | size, value, size))
            run = 0
        if run:
            symbols.append((table, 1, 0x00, 0, 0))

    freqs = {(t, c): [0] * 256 for t in (0, 1) for c in (0, 1)}
    for table, ac, symbol, _, _ in symbols:
        freqs[(table, ac)][symbol] += 1
    tables = {key: _optimal_table(freq) for key, freq in freqs.items()}
    codes = {key: _codes(*value) for key, value in tables.items()}

    writer = _BitWriter()
    for table, ac, symbol, value, size in symbols:
        code, length = codes[(table, ac)][symbol]
        writer.put(code, length)
        if size:
            writer.put(_extra_bits(value, size), size)
    writer.flush()

    out = bytearray(b"\xff\xd8")
    out += _segment(0xE0, b"JFIF\0" + struct.pack(">BBBHHBB", 1, 1, 0, 1, 1, 0, 0))
    for index, table in enumerate(quant):
        out += _segment(0xDB, bytes([index]) + bytes(table[i] for i in _ZIGZAG))
    out += _segment(
        0xC0,
        struct.pack(">BHHB", 8, height, width, 3)
        + bytes((1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1)),
    )
    for (table, ac), (bits, values) in sorted(tables.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        out += _segment(0xC4, bytes([(ac << 4) | table]) + bytes(bits) + bytes(values))
    out += _segment(0xDA, bytes((3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0)))
    out += writer.out
    out += b"\xff\xd9"
    return bytes(out)
