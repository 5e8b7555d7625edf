#!/usr/bin/env python3
# Writes the fuzz targets' seed corpora (corpus/<target>/): small valid
# inputs made here, one file each. Run it after changing a target's input
# format; the files it writes are kept in the repository.
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- RIFF / WAV -------------------------------------------------------------
def chunk(ckid, body):
    pad = b"\0" if len(body) % 2 else b""
    return ckid + struct.pack("<I", len(body)) + body + pad


def form(kind, formtype, chunks):
    return chunk(kind, formtype + b"".join(chunks))


def pcm_format(channels=2, rate=22050, bits=16, extra=True):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    return body + (struct.pack("<H", 0) if extra else b"")


def riff_seeds():
    samples = bytes((i * 37) & 0xFF for i in range(200))
    write("fuzz_riff", "pcm16", form(b"RIFF", b"WAVE", [chunk(b"fmt ", pcm_format(extra=False)),
                                                        chunk(b"data", samples)]))
    write("fuzz_riff", "pcm18_mono8", form(b"RIFF", b"WAVE", [chunk(b"fmt ", pcm_format(1, 11025, 8)),
                                                             chunk(b"data", samples[:51])]))
    info = form(b"LIST", b"INFO", [chunk(b"INAM", b"tune\0"), chunk(b"ICMT", b"odd")])
    write("fuzz_riff", "list_after_data", form(b"RIFF", b"WAVE", [chunk(b"fmt ", pcm_format()),
                                                                 chunk(b"fact", struct.pack("<I", 50)),
                                                                 chunk(b"data", samples[:100]), info]))
    write("fuzz_riff", "data_first", form(b"RIFF", b"WAVE", [chunk(b"data", samples[:8]),
                                                            chunk(b"fmt ", pcm_format())]))


# --- BMP ---------------------------------------------------------------------
def bmp(width, height, bits, colors_used=0, header_size=40):
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)
    table = b""
    if bits == 8:
        n = colors_used or 256
        table = b"".join(struct.pack("<BBBB", i, 255 - i, (i * 7) & 0xFF, 0) for i in range(n))
    pixels = bytes((i * 13) & 0xFF for i in range(stride * rows))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       colors_used, 0)
    info += b"\0" * (header_size - 40)
    offset = 14 + len(info) + len(table)
    return struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset) + info + table + pixels


def bmp_seeds():
    write("fuzz_bmp", "8bit_4x3", bmp(4, 3, 8))
    write("fuzz_bmp", "8bit_topdown_16colors", bmp(5, -2, 8, colors_used=16))
    write("fuzz_bmp", "24bit_3x2", bmp(3, 2, 24))
    write("fuzz_bmp", "24bit_v5_header", bmp(2, 2, 24, header_size=124))


# --- DirectPlay wire -----------------------------------------------------------
def frame(kind, body):
    return struct.pack("<HHI", kind, 0, len(body)) + body


def name(text):
    return bytes([len(text)]) + text


FUZZ_APP = struct.pack("<IHH", 0x5eed5eed, 0x0f22, 0x4a11) + bytes([0x80, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70])
HOST_PLAYER = 0x100  # the host's own player, the first id a session gives


def stream_seeds():
    # The first byte: how the stream is cut (low two bits), and 4 = a valid
    # join request first.
    create = frame(4, struct.pack("<I", 1) + name(b"guest") + name(b"Guest Player"))
    write("fuzz_dplay_stream", "join_create_send_destroy",
          b"\x04" + create + frame(8, struct.pack("<II", 0x101, HOST_PLAYER) + b"hello")
          + frame(9, struct.pack("<I", 0x101)))
    write("fuzz_dplay_stream", "join_bytewise_create", b"\x05" + create)
    write("fuzz_dplay_stream", "join_wrong_instance",
          b"\x00" + frame(1, FUZZ_APP + bytes(16) + struct.pack("<I", 1)))
    write("fuzz_dplay_stream", "data_before_join", b"\x02" + frame(8, struct.pack("<II", 1, HOST_PLAYER) + b"x"))
    write("fuzz_dplay_stream", "two_players_broadcast",
          b"\x07" + create + frame(4, struct.pack("<I", 2) + name(b"b") + name(b""))
          + frame(8, struct.pack("<II", 0x101, 0) + bytes(300)))


def enum_seeds():
    request = struct.pack("<II", 0x51504456, 1) + FUZZ_APP
    write("fuzz_dplay_enum", "request", request)
    write("fuzz_dplay_enum", "request_other_application", request[:8] + bytes(16))
    instance = bytes(range(16))
    reply = (struct.pack("<II", 0x52504456, 1) + instance + FUZZ_APP + struct.pack("<IIIHBB", 0, 16, 1, 47624, 1, 0)
             + name(b"a session"))
    write("fuzz_dplay_enum", "reply", reply)
    write("fuzz_dplay_enum", "reply_password_long_name", reply[:-11] + struct.pack("<B", 1) + name(b"n" * 255))


# --- The transport --------------------------------------------------------------
def transport_seeds():
    # Operations: 0 raw message, 1 checksummed packet, 2 the next packet whole,
    # 3 drain, 4 the module takes, 5 the module sends or a resend pass runs.
    nxt = lambda offset, payload: bytes([2, offset, len(payload)]) + payload
    write("fuzz_transport", "in_order", nxt(0, b"one") + b"\x04" + nxt(0, b"two") + b"\x03\x04")
    write("fuzz_transport", "gap_then_fill", nxt(1, b"second") + b"\x03" + nxt(0, b"first") + b"\x04")
    write("fuzz_transport", "send_ack_resend",
          bytes([5, 10, 0]) + bytes([5, 3, 0]) + nxt(0, b"reply") + b"\x04" + bytes([5, 0, 1]))
    raw = bytes(20)
    write("fuzz_transport", "raw_short_and_large",
          bytes([0, 0]) + struct.pack("<H", len(raw)) + raw + bytes([0, 1]) + struct.pack("<H", 700) + bytes(700)
          + b"\x04")
    write("fuzz_transport", "packet_fields",
          bytes([1, 2]) + struct.pack("<IIi", 1, 0, 4) + bytes([4]) + b"abcd" + bytes([19]) + b"\x04")


def path_seeds():
    for i, path in enumerate([b"C:\\data\\music\\tune.wav", b"D:\\velmor98\\X.BMP", b"..\\data\\music\\TUNE.WAV",
                              b"\\Data\\.\\Music", b"E:", b"C:relative\\name.txt", b"/tmp"]):
        write("fuzz_paths", "path%d" % i, path)


# --- The software driver ------------------------------------------------------------
def soft_seeds():
    # Two surfaces (width, height, extra pitch each), then export calls; see
    # Call() in fuzz_soft.cpp for the numbering.
    surfaces = bytes([63, 47, 0, 31, 31, 4])
    viewport = bytes([5, 1]) + bytes([6, 1, 40, 40, 103, 87, 1]) + struct.pack("<ff", 0.0, 1.0) + bytes([0])
    begin = bytes([8, 1, 1])
    def vertex(x, y, u, v):
        return (bytes([1]) + struct.pack("<h", x * 16) + bytes([1]) + struct.pack("<h", y * 16) + bytes([1, 128])
                + bytes([1]) + struct.pack("<h", u * 16) + bytes([1]) + struct.pack("<h", v * 16) + bytes(8))
    def poly(mode, texture, vertices):
        return (bytes([0]) + struct.pack("<H", mode) + bytes([1, 1, texture + 2, 1]) + bytes(12)
                + bytes([len(vertices)]) + b"".join(vertices) + bytes([1]))
    tri = [vertex(2, 2, 0, 0), vertex(40, 5, 15, 0), vertex(10, 30, 0, 15)]
    quad = [vertex(5, 5, 0, 0), vertex(50, 5, 7, 0), vertex(50, 40, 7, 7), vertex(5, 40, 0, 7)]
    texture = bytes([2, 4, 4, 1, 3, 5])
    write("fuzz_soft", "flat_triangle", surfaces + viewport + begin + poly(0x5000, 0, tri) + bytes([9]))
    write("fuzz_soft", "textured_keyed_quad",
          surfaces + texture + viewport + begin + poly(0x9010, 0, quad) + poly(0xA000, 0, tri) + bytes([9]))
    write("fuzz_soft", "translucent_scene1",
          surfaces + texture + viewport + bytes([8, 1, 2]) + bytes([12, 1, 10, 0, 60]) + bytes([14, 1, 7, 0, 0, 0])
          + poly(0x9020, 0, quad) + bytes([9]))
    write("fuzz_soft", "lines_outline",
          surfaces + viewport + begin + bytes([17, 1, 0, 0, 1, 0, 3, 1, 0, 2, 1, 0, 1, 5, 0, 0, 0])
          + poly(0x0000, 0, quad) + bytes([9]))
    write("fuzz_soft", "open_poly_across_initialize",
          surfaces + texture + viewport + begin + poly(0x9000, 0, tri)[:-1] + bytes([0]) + bytes([24])
          + bytes([26]) + viewport + begin + bytes([26]) + bytes([9]))


# --- The DrawPrimitive driver ----------------------------------------------------------
def prim3d_seeds():
    # Export calls on a 96 x 80 render surface; see Call() in fuzz_prim3d.cpp
    # for the numbering.
    viewport = bytes([4]) + bytes([5, 1 + 40, 0 + 40, 70 + 40, 60 + 40, 1]) + struct.pack("<ff", 0.0, 1.0) + bytes([1])
    begin = bytes([7, 1, 1])
    def vertex(x, y, u, v):
        return (bytes([1]) + struct.pack("<h", x * 64) + bytes([1]) + struct.pack("<h", y * 64) + bytes([1, 32])
                + bytes([1]) + struct.pack("<h", u * 64) + bytes([1]) + struct.pack("<h", v * 64) + bytes(8))
    def poly(mode, value, vertices):
        return (bytes([0]) + struct.pack("<H", mode) + bytes([value + 2, len(vertices)]) + b"".join(vertices)
                + bytes([1]))
    tri = [vertex(2, 2, 0, 0), vertex(40, 5, 15, 0), vertex(10, 30, 0, 15)]
    ring = [vertex(int(48 + 60 * math.cos(a / 18 * 2 * math.pi)), int(40 + 50 * math.sin(a / 18 * 2 * math.pi)), 0, 0)
            for a in range(18)]
    texture = bytes([2, 15, 7, 1])
    write("fuzz_prim3d", "flat_triangle", viewport + begin + poly(0x4000, 0, tri) + bytes([8]))
    write("fuzz_prim3d", "textured_and_states", texture + viewport + begin + poly(0x8000, 0, tri)
          + bytes([10, 11, 0, 0, 0, 0]) + bytes([10, 3, 1, 0, 0, 0]) + poly(0x0000, 0, tri) + bytes([8]))
    write("fuzz_prim3d", "clipped_ring", viewport + begin + poly(0x4000, 0, ring) + poly(0x0000, 0, ring)
          + bytes([8]))
    write("fuzz_prim3d", "again_in_a_scene", texture + viewport + begin + poly(0x8000, 0, tri)[:-1] + bytes([0])
          + bytes([15]) + viewport + begin + bytes([13, 8]))


# --- The Direct3D device ---------------------------------------------------------------
def d3d_seeds():
    # Steps of a target byte (0 or 1) and a command byte; see
    # LLVMFuzzerTestOneInput in fuzz_d3d.cpp for the numbering.
    def tl(x, y, colour=0xFFFFFFFF, u=0.0, v=0.0, z=0.5, rhw=1.0):
        return struct.pack("<ffffIIff", x, y, z, rhw, colour, 0xFF000000, u, v)
    quad = [tl(2, 2, 0xFFFF0000, 0, 0), tl(30, 3, 0xFF00FF00, 1, 0), tl(28, 20, 0xFF0000FF, 1, 1),
            tl(3, 21, 0xFFFFFFFF, 0, 1)]
    def instruction(op, size, records):
        return struct.pack("<BBH", op, size, len(records)) + b"".join(records)
    instr = (instruction(8, 8, [struct.pack("<II", 22, 1)])                     # culling off
             + instruction(9, 16, [struct.pack("<IHHII", 2, 0, 0, 4, 0)])       # copy the four vertices
             + instruction(3, 8, [struct.pack("<HHHH", 0, 3, 2, 0), struct.pack("<HHHH", 0, 2, 1, 0x1F)])
             + instruction(2, 4, [struct.pack("<HH", 0, 2)])
             + instruction(11, 0, []))
    execute = bytes([0, 0, 4]) + struct.pack("<H", len(instr)) + b"".join(quad) + instr + bytes([1, 2])
    fan = bytes([1, 1, 6, 1, 4]) + b"".join(quad) + bytes([1, 1])
    textured = bytes([0, 2, 1, 1, 1]) + bytes([0, 2, 4]) + struct.pack("<I", 1) + bytes([0]) + fan[:1] + fan[1:]
    write("fuzz_d3d", "execute_quad", execute)
    write("fuzz_d3d", "drawprimitive_fan", fan)
    write("fuzz_d3d", "textured_perspective_fan", bytes([1]) + textured[1:])
    write("fuzz_d3d", "viewport_and_clear", bytes([0, 3, 1, 4, 2, 20, 15]) + struct.pack("<ff", 0.0, 1.0)
          + bytes([0]) + struct.pack("<HHHH", 100, 100, 120, 110) + bytes([3]) + execute)


# --- The match's network payloads ------------------------------------------
def match_seeds():
    def body(x, y, vx, vy, facing=None):
        data = struct.pack("<ffff", x, y, vx, vy)
        return data + (struct.pack("<ff", *facing) if facing is not None else b"")
    def state(phase, step, clock, length, goals, scores, flags, pause, ball, players):
        head = b"MS" + bytes([1, phase]) + struct.pack("<IIII", step, clock, length, goals)
        head += bytes([scores[0], scores[1], 0, 1, 0, flags]) + struct.pack("<H", pause)
        payload = head + body(*ball) + b"".join(body(*p) for p in players)
        return payload + bytes(256 - len(payload))
    players = [(-38.0, 0.0, 0.0, 0.0, (1.0, 0.0)), (-1.6, 0.0, 0.0, 0.0, (1.0, 0.0)),
               (38.0, 0.0, 0.0, 0.0, (-1.0, 0.0)), (15.0, -9.0, 0.0, 0.0, (-1.0, 0.0))]
    write("fuzz_match_payload", "kick_off", state(0, 3, 0, 180000, 0, (0, 0), 0, 47, (0.0, 0.0, 0.0, 0.0), players))
    write("fuzz_match_payload", "in_play", state(1, 900, 17000, 180000, 1, (1, 0), 0, 0,
                                                   (12.5, -3.0, 30.0, 4.0), players))
    write("fuzz_match_payload", "final", state(3, 9000, 60000, 60000, 3, (2, 1), 1, 0, (41.0, 2.0, 1.0, 0.0), players))
    write("fuzz_match_payload", "keys", b"MI" + bytes([1, 0x12, 0x02, 0, 0, 0]))


if __name__ == "__main__":
    riff_seeds()
    bmp_seeds()
    stream_seeds()
    enum_seeds()
    transport_seeds()
    path_seeds()
    soft_seeds()
    prim3d_seeds()
    d3d_seeds()
    match_seeds()
