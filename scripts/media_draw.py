"""A small anti-aliased painter for the media pictures.

Every shape is a signed distance function (negative inside, in pixels) with a bounding box;
a pixel is covered by 0.5 minus the distance at its centre, clamped to 0..1, which gives smooth
edges at any size without supersampling. Pixels hold straight (not premultiplied) RGBA in 0..1.
"""

import math


def rgb(hex_text):
    value = int(hex_text.lstrip("#"), 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Shape:
    def __init__(self, distance, bounds):
        self.distance = distance  # (x, y) -> signed distance in pixels
        self.bounds = bounds  # (x0, y0, x1, y1)

    def grown(self, amount):
        """The same shape made thicker by amount on every side (an outline or halo)."""
        x0, y0, x1, y1 = self.bounds
        return Shape(
            lambda x, y: self.distance(x, y) - amount,
            (x0 - amount, y0 - amount, x1 + amount, y1 + amount),
        )


def union(*shapes):
    return Shape(
        lambda x, y: min(s.distance(x, y) for s in shapes),
        (
            min(s.bounds[0] for s in shapes),
            min(s.bounds[1] for s in shapes),
            max(s.bounds[2] for s in shapes),
            max(s.bounds[3] for s in shapes),
        ),
    )


def intersect(shape, clip):
    return Shape(lambda x, y: max(shape.distance(x, y), clip.distance(x, y)), shape.bounds)


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def ring(cx, cy, r, width):
    return Shape(
        lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2,
        (cx - r - width, cy - r - width, cx + r + width, cy + r + width),
    )


def ellipse(cx, cy, rx, ry):
    def distance(x, y):
        dx, dy = (x - cx) / rx, (y - cy) / ry
        f = dx * dx + dy * dy - 1.0
        grad = 2.0 * math.hypot(dx / rx, dy / ry)
        return f / grad if grad > 1e-9 else -min(rx, ry)

    return Shape(distance, (cx - rx, cy - ry, cx + rx, cy + ry))


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return Shape(distance, (x0, y0, x1, y1))


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def line(points, width):
    """A stroke with round ends and joins through the given points."""
    segments = list(zip(points, points[1:])) or [(points[0], points[0])]
    half = width / 2

    def distance(x, y):
        return min(_segment_distance(x, y, ax, ay, bx, by) for (ax, ay), (bx, by) in segments) - half

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(distance, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half))


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def distance(x, y):
        nearest = min(_segment_distance(x, y, ax, ay, bx, by) for (ax, ay), (bx, by) in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -nearest if inside else nearest

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def arc(cx, cy, r, start, end, width, steps=24):
    """An arc stroke from angle start to end in degrees (0 = right, 90 = down)."""
    points = [
        (
            cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
            cy + r * math.sin(math.radians(start + (end - start) * i / steps)),
        )
        for i in range(steps + 1)
    ]
    return line(points, width)


class Canvas:
    def __init__(self, width, height, background=None):
        self.width = width
        self.height = height
        fill = list(background) + [1.0] if background else [0.0, 0.0, 0.0, 0.0]
        self.pixels = [[list(fill) for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, color, alpha):
        if alpha <= 0.0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        pixel = self.pixels[y][x]
        da = pixel[3]
        out = alpha + da * (1.0 - alpha)
        for i in range(3):
            pixel[i] = (color[i] * alpha + pixel[i] * da * (1.0 - alpha)) / out
        pixel[3] = out

    def fill(self, shape, color, opacity=1.0):
        """Paints the shape; color is an (r, g, b) tuple or a function of (x, y) giving one."""
        x0, y0, x1, y1 = shape.bounds
        for py in range(max(0, int(math.floor(y0)) - 1), min(self.height, int(math.ceil(y1)) + 1)):
            for px in range(max(0, int(math.floor(x0)) - 1), min(self.width, int(math.ceil(x1)) + 1)):
                x, y = px + 0.5, py + 0.5
                coverage = 0.5 - shape.distance(x, y)
                if coverage <= 0.0:
                    continue
                paint = color(x, y) if callable(color) else color
                self.blend(px, py, paint, min(1.0, coverage) * opacity)

    def rows(self):
        return [[tuple(p) for p in row] for row in self.pixels]
