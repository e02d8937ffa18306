"""A small ISO base media box tree: enough to take ffmpeg's moov apart and write it back."""

from __future__ import annotations

import struct

# Boxes whose payload is nothing but child boxes.
CONTAINERS = frozenset({b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"edts", b"udta", b"mvex"})


class Box:
    """A box is either a leaf with an opaque payload or a container with children."""

    __slots__ = ("type", "payload", "children")

    def __init__(self, type_: bytes, payload: bytes = b"", children: list[Box] | None = None):
        if len(type_) != 4:
            raise ValueError(f"box type must be 4 bytes: {type_!r}")
        self.type = type_
        self.payload = payload
        self.children = children

    @property
    def is_container(self) -> bool:
        return self.children is not None

    def child(self, type_: bytes) -> Box | None:
        for c in self.children or ():
            if c.type == type_:
                return c
        return None

    def path(self, *types: bytes) -> Box | None:
        box: Box | None = self
        for t in types:
            box = box.child(t) if box is not None else None
        return box

    def all(self, type_: bytes) -> list[Box]:
        return [c for c in self.children or () if c.type == type_]

    def copy(self) -> Box:
        if self.children is None:
            return Box(self.type, self.payload)
        return Box(self.type, children=[c.copy() for c in self.children])

    def remove_all(self, type_: bytes) -> None:
        """Remove every descendant of the given type."""
        if self.children is None:
            return
        self.children = [c for c in self.children if c.type != type_]
        for c in self.children:
            c.remove_all(type_)

    def body(self) -> bytes:
        if self.children is None:
            return self.payload
        return b"".join(c.to_bytes() for c in self.children)

    def to_bytes(self) -> bytes:
        body = self.body()
        if len(body) + 8 <= 0xFFFFFFFF:
            return struct.pack(">I4s", len(body) + 8, self.type) + body
        return struct.pack(">I4sQ", 1, self.type, len(body) + 16) + body


def leaf(type_: bytes, payload: bytes) -> Box:
    return Box(type_, payload)


def container(type_: bytes, *children: Box) -> Box:
    return Box(type_, children=list(children))


def full_payload(version: int, flags: int, rest: bytes) -> bytes:
    return struct.pack(">I", (version << 24) | flags) + rest


def iter_top_level(data: bytes, start: int = 0, end: int | None = None):
    """Yield (type, offset, header_size, size) for the boxes laid out in data[start:end]."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, type_ = struct.unpack_from(">I4s", data, pos)
        header = 8
        if size == 1:
            (size,) = struct.unpack_from(">Q", data, pos + 8)
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise ValueError(f"box {type_!r} at {pos} has a bad size {size}")
        yield type_, pos, header, size
        pos += size


def parse(data: bytes, start: int = 0, end: int | None = None) -> list[Box]:
    boxes = []
    for type_, pos, header, size in iter_top_level(data, start, end):
        if type_ in CONTAINERS:
            boxes.append(Box(type_, children=parse(data, pos + header, pos + size)))
        else:
            boxes.append(Box(type_, bytes(data[pos + header : pos + size])))
    return boxes
