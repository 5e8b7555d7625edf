#!/usr/bin/env python3
# Writes the fuzz targets' seed corpora (corpus/<target>/): small valid
# inputs made here, one file each. Run it after changing a target's input
# format; the files it writes are kept in the repository.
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


if __name__ == "__main__":
    riff_seeds()
    bmp_seeds()
