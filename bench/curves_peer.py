"""Peer for bench_curves: the same outputs' magnitude responses by scipy.signal.sosfreqz.

Reads the file written by bench_curves (the grid's angular frequencies and, per output, its
second-order sections b0 b1 b2 1 a1 a2), times sosfreqz plus the dB conversion for all outputs
together, and prints:
    median_us <t>
    min_us <t>
    repeats <n>
followed by one line of dB values per output. Exits with status 3, and a reason on stderr,
when scipy is missing.
"""

import sys
import time

try:
    import numpy as np
    from scipy.signal import sosfreqz
except ImportError as e:  # the benchmark skips the comparison
    print(f"scipy not available: {e}", file=sys.stderr)
    sys.exit(3)


def read_input(path):
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    w = np.array([float(x) for x in lines[0]])
    outputs = []
    for fields in lines[1:]:
        values = [float(x) for x in fields]
        outputs.append(np.array(values).reshape(-1, 6))
    return w, outputs


def response_db(w, outputs):
    return [20.0 * np.log10(np.abs(sosfreqz(sos, worN=w)[1])) for sos in outputs]


def main():
    w, outputs = read_input(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    response_db(w, outputs)  # warm up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = response_db(w, outputs)
        times.append(time.perf_counter() - start)
    times.sort()
    print(f"median_us {times[len(times) // 2] * 1e6:.3f}")
    print(f"min_us {times[0] * 1e6:.3f}")
    print(f"repeats {repeats}")
    for db in result:
        print(" ".join(repr(float(v)) for v in db))


if __name__ == "__main__":
    main()
