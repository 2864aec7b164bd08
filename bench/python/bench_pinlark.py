"""The Python module against the kit's C++ libraries, side by side in one run; prints ratios and
never asserts a time.

  write   a data register write from Python (port.data = v) against the same write through
          portio::PortAccess in C++ (goal: at most 1.5 times)
  pulse   1,000 pulses of 2 ms, each measured on the wire by a capture running meanwhile: the
          median and the worst error of the width
  read    read_vcd of a 50 MB capture against capture::ReadRecording, the reader pinscope opens
          files with (goal: at most 1.2 times)
"""

import argparse
import os
import statistics
import subprocess
import threading
import time

import pinlark


def baseline(args, *words):
    out = subprocess.run([args.baseline, *words], check=True, capture_output=True, text=True)
    return out.stdout.split()


def bench_write(args):
    count = args.writes
    port = pinlark.Port(args.address, access=args.access)
    port.data = 0
    python_ns = []
    cpp_ns = []
    for _ in range(args.rounds):
        start = time.perf_counter_ns()
        for i in range(count):
            port.data = i & 0xFF
        python_ns.append((time.perf_counter_ns() - start) / count)
        cpp_ns.append(float(baseline(args, "write", str(count), port.access,
                                     str(port.base))[0]))
    port.data = 0
    py, cpp = min(python_ns), min(cpp_ns)
    print(f"write through {port.access}: Python {py:.1f} ns, C++ {cpp:.1f} ns, "
          f"ratio {py / cpp:.2f} (goal at most 1.5)")


def bench_pulse(args):
    port = pinlark.Port(args.address, access=args.access)
    recorder = pinlark.Port(args.address, access=args.access)
    port.data = 0
    count, hold, rest = args.pulses, 0.002, 0.001
    made = []
    seconds = count * (hold + rest) * 1.5 + 1
    thread = threading.Thread(target=lambda: made.append(recorder.capture(seconds)))
    thread.start()
    time.sleep(0.2)
    returned = []
    for _ in range(count):
        returned.append(port.pulse(0x01, hold))
        time.sleep(rest)
    thread.join()
    rec = made[0]
    times, values = list(rec.times("D0")), list(rec.values("D0"))
    widths = [(times[i + 1] - times[i]) * rec.timescale
              for i in range(len(values) - 1) if values[i] == 1]
    if len(widths) != count:
        print(f"pulse: the capture saw {len(widths)} pulses of {count}")
    errors = sorted(abs(w - hold) for w in widths)
    said = sorted(abs(w - hold) for w in returned)
    print(f"pulse of 2 ms x {count} through {port.access}: on the wire median error "
          f"{statistics.median(errors) * 1e6:.1f} us, worst {errors[-1] * 1e6:.1f} us; "
          f"as returned median {statistics.median(said) * 1e6:.1f} us, worst "
          f"{said[-1] * 1e6:.1f} us; {len(rec.gaps)} gaps in the capture")


def bench_read(args):
    path = os.path.join(args.scratch, "capture50.vcd")
    baseline(args, "make", path, str(args.megabytes))
    size = os.path.getsize(path) / 1e6
    python_s, cpp_s = [], []
    for _ in range(args.rounds):
        start = time.perf_counter()
        rec = pinlark.read_vcd(path)
        python_s.append(time.perf_counter() - start)
        del rec
        cpp_s.append(float(baseline(args, "read", path)[0]))
    py, cpp = min(python_s), min(cpp_s)
    print(f"read_vcd of {size:.0f} MB: Python {py:.3f} s, C++ {cpp:.3f} s, ratio "
          f"{py / cpp:.2f} (goal at most 1.2)")
    os.remove(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", required=True, help="the bench_python_baseline program")
    parser.add_argument("--scratch", required=True, help="a folder for the capture file")
    parser.add_argument("--access", default=None, help="the access mode (the user's choice)")
    parser.add_argument("--address", type=lambda v: int(v, 0), default=None)
    parser.add_argument("--only", choices=["write", "pulse", "read"], action="append")
    parser.add_argument("--writes", type=int, default=1_000_000)
    parser.add_argument("--pulses", type=int, default=1000)
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    for name in args.only or ["write", "pulse", "read"]:
        {"write": bench_write, "pulse": bench_pulse, "read": bench_read}[name](args)


if __name__ == "__main__":
    main()
