#!/usr/bin/python3
"""Aligns a recording with the file it should hold and compares them.

    recording_match.py REFERENCE RECORDED [--min-correlation C] [--level-db L --tolerance-db T]
                       [--max-residual-db R]

The recording starts and ends with whatever the sink played before and after
(silence, and a lag of the graph's quanta plus the plug-in's latency), so the
reference is found in it by cross-correlation. Over the reference's length it
then prints the lag, the correlation of each channel and the recording's level
relative to the reference (RMS, dB) and the residual (what is left of the
recording after subtracting the reference at the best gain, dB relative to the
reference), and exits 1 when the correlation is below C, the level is not
within T dB of L, or the residual is above R. The residual tells apart what a
correlation of 0.99 lets through: a setting a few steps off.
"""
import argparse
import struct
import sys

import numpy as np


def read_wav(path):
    """Float samples (frames x channels) and the rate of a PCM or float WAV."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit(f'{path}: not a WAV file')
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size] if size != 0xFFFFFFFF else data[at + 8:]
        if tag == b'fmt ':
            code, channels, rate = struct.unpack('<HHI', body[:8])
            bits = struct.unpack('<H', body[14:16])[0]
            if code == 0xFFFE:  # extensible: the sub-format's first two bytes
                code = struct.unpack('<H', body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b'data':
            # A recorder stopped by a signal may leave the size at 0.
            samples = body if size not in (0, 0xFFFFFFFF) else data[at + 8:]
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit(f'{path}: no fmt or data chunk')
    code, channels, rate, bits = fmt
    if code == 3 and bits == 32:
        values = np.frombuffer(samples[:len(samples) // 4 * 4], dtype='<f4').astype(np.float64)
    elif code == 1 and bits == 16:
        values = np.frombuffer(samples[:len(samples) // 2 * 2], dtype='<i2') / 32768.0
    elif code == 1 and bits == 32:
        values = np.frombuffer(samples[:len(samples) // 4 * 4], dtype='<i4') / 2147483648.0
    else:
        sys.exit(f'{path}: format {code} with {bits} bits is not read here')
    frames = len(values) // channels
    return values[:frames * channels].reshape(frames, channels), rate


def lag_of(reference, recorded):
    """The offset into recorded where reference fits best (channels summed)."""
    a, b = reference.sum(axis=1), recorded.sum(axis=1)
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    spectrum = np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size))
    correlation = np.fft.irfft(spectrum, size)[:len(b) - len(a) + 1]
    return int(np.argmax(correlation))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('reference')
    parser.add_argument('recorded')
    parser.add_argument('--min-correlation', type=float, default=0.99)
    parser.add_argument('--level-db', type=float, default=0.0)
    parser.add_argument('--tolerance-db', type=float, default=0.5)
    parser.add_argument('--max-residual-db', type=float, default=0.0)
    args = parser.parse_args()

    reference, reference_rate = read_wav(args.reference)
    recorded, recorded_rate = read_wav(args.recorded)
    if reference_rate != recorded_rate or reference.shape[1] != recorded.shape[1]:
        sys.exit(f'{args.recorded}: {recorded_rate} Hz x {recorded.shape[1]}, '
                 f'the reference {reference_rate} Hz x {reference.shape[1]}')
    if len(recorded) < len(reference):
        print(f'FAIL {args.recorded}: {len(recorded)} frames, shorter than the reference ({len(reference)})')
        return 1
    lag = lag_of(reference, recorded)
    segment = recorded[lag:lag + len(reference)]
    correlations = [float(np.dot(segment[:, c], reference[:, c]) /
                          np.sqrt(np.dot(segment[:, c], segment[:, c]) * np.dot(reference[:, c], reference[:, c])
                                  + 1e-300))
                    for c in range(reference.shape[1])]
    level = 20 * np.log10(np.sqrt(np.mean(segment ** 2)) / np.sqrt(np.mean(reference ** 2)))
    # What is left after the best gain: how far from the same samples it is.
    gain = np.dot(segment.ravel(), reference.ravel()) / np.dot(reference.ravel(), reference.ravel())
    residual = 10 * np.log10(np.mean((segment - gain * reference) ** 2) / np.mean(reference ** 2) + 1e-30)
    ok = (min(correlations) >= args.min_correlation and abs(level - args.level_db) <= args.tolerance_db
          and residual <= args.max_residual_db)
    print(f'{"ok" if ok else "FAIL"} {args.recorded}: lag {lag} frames, correlation '
          f'{" ".join(f"{c:.5f}" for c in correlations)} (at least {args.min_correlation}), '
          f'level {level:+.3f} dB (expected {args.level_db:+.2f} +- {args.tolerance_db}), '
          f'residual {residual:.1f} dB (at most {args.max_residual_db:.0f})')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
