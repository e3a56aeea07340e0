#!/usr/bin/env python3
"""Writes the seeds of the tank file fuzz target, tests/fuzz/corpus/tank_file/: short, valid tank
files in the formats and layouts the reader meets, small enough that the fuzzer's mutations stay
cheap to read.

Usage: python3 tools/generate_tank_seeds.py [output folder]
Deterministic: rerunning it rewrites the same files.
"""
import math
import os
import struct
import sys

FRAMES = 160


def tank(channel):
    """A decaying, ringing burst; each channel rings a little differently."""
    return [math.exp(-n / 30.0) * math.sin(0.9 * n + channel) * 0.8 for n in range(FRAMES)]


def frames(channels):
    signals = [tank(c) for c in range(channels)]
    return [[s[n] for s in signals] for n in range(FRAMES)]


def chunk(ident, body, big_endian=False):
    size = struct.pack('>I' if big_endian else '<I', len(body))
    return ident + size + body + (b'\0' if len(body) % 2 else b'')


def wave(rate, channels, sample_format, extra_chunks=b'', extensible=False):
    bits = {'16': 16, '24': 24, 'float': 32}[sample_format]
    block = channels * bits // 8
    data = bytearray()
    for frame in frames(channels):
        for x in frame:
            if sample_format == 'float':
                data += struct.pack('<f', x)
            else:
                value = round(x * (2 ** (bits - 1) - 1))
                data += value.to_bytes(bits // 8, 'little', signed=True)
    tag = 3 if sample_format == 'float' else 1
    fmt = struct.pack('<HHIIHH', 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        guid = struct.pack('<H', tag) + bytes.fromhex('000000001000800000aa00389b71')
        fmt += struct.pack('<HHI', 22, bits, (1 << channels) - 1) + guid
    body = b'WAVE' + chunk(b'fmt ', fmt) + extra_chunks
    if sample_format == 'float':
        body += chunk(b'fact', struct.pack('<I', FRAMES))
    body += chunk(b'data', bytes(data))
    return chunk(b'RIFF', body)


def extended(value):
    """An 80-bit IEEE extended number, as AIFF gives its sample rate."""
    exponent = math.frexp(value)[1]
    mantissa = int(value * 2 ** (64 - exponent))
    return struct.pack('>HQ', 16383 + exponent - 1, mantissa)


def aiff(rate, channels):
    data = b''.join(struct.pack('>h', round(x * 32767)) for frame in frames(channels) for x in frame)
    comm = struct.pack('>hIh', channels, FRAMES, 16) + extended(rate)
    body = b'AIFF' + chunk(b'COMM', comm, True) + chunk(b'SSND', struct.pack('>II', 0, 0) + data, True)
    return chunk(b'FORM', body, True)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fuzz', 'corpus', 'tank_file')
    ixml = b'<?xml version="1.0"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION><NOTE>tank</NOTE></BWFXML>'
    seeds = {
        'mono_16bit_44100.wav': wave(44100, 1, '16'),
        'stereo_16bit_8000.wav': wave(8000, 2, '16'),
        'mono_float_8000.wav': wave(8000, 1, 'float'),
        'stereo_float_44100.wav': wave(44100, 2, 'float'),
        'mono_24bit_extensible_48000.wav': wave(48000, 1, '24', extensible=True),
        'junk_and_ixml_44100.wav': wave(44100, 1, '16', chunk(b'JUNK', bytes(28)) + chunk(b'iXML', ixml)),
        'mono_16bit_44100.aiff': aiff(44100, 1),
    }
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
