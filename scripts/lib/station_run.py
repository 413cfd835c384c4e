"""What scripts/soak and scripts/crash share: the build, a station folder of
simulated RTUs, the real program started headless, the RTU simulator tool,
/proc samples, the after-run checker, and stopping every process started.
Loopback only; every wait is bounded.

Runs side by side share nothing: each has its own folder, its own simulator
(whose ports the system gives), and a station port below the system's
ephemeral range that no other run holds (a lock file per port) and that no
other program has bound; the build is taken under a lock of its folder."""
import collections
import ctypes
import fcntl
import json
import os
import random
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEY = "-".join(str((i * 53 + 7) % 256) for i in range(32))
SECURITY = 0x2B67
TOOLS = ["ossary", "rtu_simulator", "make_station", "station_check", "znv_aes"]
# The file each target leaves in bin/: without the AES library the station
# sends no frame on the enciphered link the runs set up.
TOOL_FILES = {"znv_aes": "libznv_aes.so"}
# RTU numbers 300 to 316 are the all-call and zone addresses (the station
# clears the extended numbering at every start), so a system of more than 299
# RTUs has no units of those numbers: the station never polls them, and the
# simulator plays the others.
GROUP_NUMBERS = range(300, 317)


def unit_numbers(rtus):
    """The RTU numbers of real units among 1..rtus."""
    return [n for n in range(1, rtus + 1) if n not in GROUP_NUMBERS]


def number_list(numbers):
    """"1-299,317-512": a sorted list of numbers as the simulator's ranges."""
    parts, start = [], None
    for i, n in enumerate(numbers):
        if start is None:
            start = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            parts.append(str(start) if start == n else "%d-%d" % (start, n))
            start = None
    return ",".join(parts)


def log(text):
    print(text, flush=True)


def default_seed():
    """A seed of its own for each run, also for runs started in the same second."""
    return (int(time.time()) * 7919 + os.getpid()) % 100000


class _FolderLock:
    """An exclusive lock of a build folder: two runs never build into it at once."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.f = open(os.path.join(folder, ".ossary-run-build.lock"), "w")

    def __enter__(self):
        fcntl.flock(self.f, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.f, fcntl.LOCK_UN)
        self.f.close()


def build(build_dir):
    """The program and the tools: an existing build (--build / OSSARY_SOAK_BUILD)
    is used as it is when it holds them; else the release build of scripts/run."""
    if build_dir:
        bin_dir = os.path.join(os.path.abspath(build_dir), "bin")
        missing = [t for t in TOOLS if not os.path.exists(os.path.join(bin_dir, TOOL_FILES.get(t, t)))]
        if not missing:
            return bin_dir
        with _FolderLock(build_dir):
            subprocess.run(["cmake", "--build", build_dir, "--target"] + TOOLS, check=True, stdin=subprocess.DEVNULL)
        return bin_dir
    build_dir = os.path.join(ROOT, os.environ.get("OSSARY_RUN_BUILD", "build/release"))
    with _FolderLock(build_dir):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DOSSARY_BUILD_TESTS=OFF", "-DOSSARY_BUILD_BENCH=OFF"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2), "--target"] + TOOLS,
                       check=True, stdin=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin")


def sanitizer_build(bin_dir):
    """Whether the program was built with AddressSanitizer: its quarantine and
    allocator caches make RSS no measure of leaks there; LeakSanitizer at the
    exit is."""
    with open(os.path.join(bin_dir, "ossary"), "rb") as f:
        return b"__asan_init" in f.read()


PORT_LOCKS = os.path.join(tempfile.gettempdir(), "ossary-station-ports")
PORTS_FROM = 20000   # the station ports: from here to below the ephemeral range


def ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999


def reserve_station_port():
    """A UDP port for the station's channel that a port-0 bind of any program
    never hands out (below the ephemeral range), that no other run holds (a
    lock of its own, held until release) and that is free on every address,
    as the station binds it. Returns (port, lock file)."""
    low, _ = ephemeral_range()
    first, last = (PORTS_FROM, low) if low - PORTS_FROM >= 1000 else (10000, max(low, 11000))
    os.makedirs(PORT_LOCKS, exist_ok=True)
    rng = random.Random(os.getpid() ^ time.monotonic_ns())
    for _ in range(500):
        port = rng.randrange(first, last)
        lock = open(os.path.join(PORT_LOCKS, "%d.lock" % port), "w")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            continue
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("0.0.0.0", port))
            return port, lock
        except OSError:
            lock.close()
        finally:
            probe.close()
    raise RuntimeError("no free UDP port for the station between %d and %d" % (first, last))


def udp_ports_of(pid):
    """The local UDP ports of the sockets process pid holds."""
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return set()
    ports = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if len(fields) > 9 and fields[9] in inodes:
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


class FileWatch:
    """inotify on one folder: the names created in it, as they appear."""

    IN_CREATE = 0x100

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CREATE) < 0:
            raise RuntimeError("inotify on %s: errno %d" % (folder, ctypes.get_errno()))
        self.pending = collections.deque()

    def next_name(self, timeout):
        """The next name created, or None after timeout seconds."""
        if not self.pending:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
            if not ready:
                return None
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return None
            at = 0
            while at + 16 <= len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                self.pending.append(data[at + 16:at + 16 + length].split(b"\0")[0].decode(errors="replace"))
                at += 16 + length
        return self.pending.popleft() if self.pending else None

    def close(self):
        os.close(self.fd)


class Run:
    """One station folder with its simulator and station processes."""

    def __init__(self, bin_dir, folder, rtus, tries, lossy=None, seed=1, every_minutes=3, first_seconds=40,
                 log_records=0):
        self.bin = bin_dir
        self.folder = folder
        self.rtus = rtus
        self.tries = tries
        self.lossy = lossy
        self.seed = seed
        self.every = every_minutes
        self.first = first_seconds
        self.log_records = log_records
        self.sim = None
        self.station = None
        self.station_log = None
        self.port = 0
        self.port_lock = None
        self.summary_path = os.path.join(folder, "simulator-summary.json")
        self.appdata = os.path.join(folder, "appdata")
        self.data = os.path.join(self.appdata, "Calvorn", "Varnett", "data")

    def start_simulator(self):
        self.port, self.port_lock = reserve_station_port()
        args = [os.path.join(self.bin, "rtu_simulator"), "--transport", "udp",
                "--rtus", number_list(unit_numbers(self.rtus)),
                "--key", KEY, "--aes", "--security", str(SECURITY), "--station-port", str(self.port),
                "--tries", str(self.tries), "--seed", str(self.seed), "--summary", self.summary_path, "--no-input"]
        if self.lossy:
            args += ["--lossy", "%d,%d" % self.lossy]
        self.sim = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                                    start_new_session=True)
        lines = []
        deadline = time.monotonic() + 60
        units = len(unit_numbers(self.rtus))
        while len(lines) < units and time.monotonic() < deadline:
            line = self.sim.stdout.readline()
            if not line:
                break
            if line.startswith("RTU "):
                lines.append(line)
        if len(lines) < units:
            raise RuntimeError("the simulator gave %d of %d addresses" % (len(lines), units))
        addresses = os.path.join(self.folder, "addresses.txt")
        with open(addresses, "w") as f:
            f.writelines(lines)
        return self.port, addresses

    def make_station(self, port, addresses):
        subprocess.run([os.path.join(self.bin, "make_station"), "--appdata", self.appdata, "--program-dir", self.bin,
                        "--addresses", addresses, "--station-port", str(port), "--rtus", str(self.rtus),
                        "--key", KEY, "--security", str(SECURITY), "--tries", str(self.tries),
                        "--every-minutes", str(self.every), "--first-seconds", str(self.first),
                        "--log-records", str(self.log_records)], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    def prepare(self):
        os.makedirs(self.folder, exist_ok=True)
        port, addresses = self.start_simulator()
        self.make_station(port, addresses)

    def start_station(self, tag="station"):
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, OSSARY_APPDATA=self.appdata, QT_QPA_PLATFORM="offscreen", OSSARY_AUDIO="file",
                   TZ="UTC", XDG_RUNTIME_DIR=runtime)
        for name in ("OSSARY_AUDIO_OUT", "OSSARY_AUDIO_IN", "OSSARY_PROGRAM_DIR"):
            env.pop(name, None)
        self.station_log = os.path.join(self.folder, tag + ".log")
        with open(self.station_log, "ab") as out:
            self.station = subprocess.Popen([os.path.join(self.bin, "ossary")], cwd=self.bin, env=env,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                            start_new_session=True)

    def station_output(self):
        try:
            with open(self.station_log, errors="replace") as f:
                return f.read()
        except (OSError, TypeError):
            return ""

    def wait_station_bound(self, timeout=60):
        """Waits until the station holds its channel port; raises with the
        reason (its bind error, its exit, the wait) when it does not."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.station_alive():
                raise RuntimeError("the station exited at its start (code %s)" % self.station.returncode)
            if self.port in udp_ports_of(self.station.pid):
                return
            for line in self.station_output().splitlines():
                if "Bind error" in line:
                    raise RuntimeError("the station could not bind its UDP port %d: %s" % (self.port, line.strip()))
            time.sleep(0.1)
        raise RuntimeError("the station did not bind its UDP port %d within %d s" % (self.port, timeout))

    def simulator_counts(self, timeout=10):
        """The simulator's summary so far (SIGUSR1), {} when it gives none."""
        if self.sim is None or self.sim.poll() is not None:
            return {}
        try:
            os.unlink(self.summary_path)
        except FileNotFoundError:
            pass
        self.sim.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.summary_path) as f:
                    return json.load(f)
            except (OSError, ValueError):
                time.sleep(0.05)
        return {}

    def wait_frames_heard(self, timeout=60):
        """Waits until the simulator has received a frame from the station;
        raises when none came within timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.station_alive():
                raise RuntimeError("the station exited (code %s)" % self.station.returncode)
            if self.simulator_counts().get("frames_received", 0) > 0:
                return
            time.sleep(1.0)
        raise RuntimeError("the simulator received no frame from the station (UDP port %d) within %d s"
                           % (self.port, timeout))

    def station_alive(self):
        return self.station is not None and self.station.poll() is None

    def kill_station(self):
        if self.station_alive():
            self.station.send_signal(signal.SIGKILL)
        if self.station is not None:
            self.station.wait(timeout=30)
        code = self.station.returncode if self.station is not None else None
        self.station = None
        return code

    def stop_station(self, timeout=60):
        """SIGTERM, then SIGKILL after timeout; the exit code (None: had to be killed)."""
        if not self.station_alive():
            code = self.station.returncode if self.station is not None else None
            self.station = None
            return code
        self.station.send_signal(signal.SIGTERM)
        try:
            code = self.station.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill_station()
            return None
        self.station = None
        return code

    def stop_simulator(self):
        if self.sim is None:
            return {}
        if self.sim.poll() is None:
            self.sim.send_signal(signal.SIGTERM)
            try:
                self.sim.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.sim.kill()
                self.sim.wait(timeout=30)
        self.sim.stdout.close()
        self.sim = None
        try:
            with open(self.summary_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def release_port(self):
        if self.port_lock is not None:
            self.port_lock.close()
            self.port_lock = None

    def stop_all(self):
        for stop in (self.kill_station, self.stop_simulator, self.release_port):
            try:
                stop()
            except Exception as e:  # keep stopping the others
                log("stop: %s" % e)

    def check(self):
        done = subprocess.run([os.path.join(self.bin, "station_check"), "--appdata", self.appdata,
                               "--rtus", str(self.rtus)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              text=True, timeout=300)
        return json.loads(done.stdout)

    def sanitizer_reports(self):
        """Sanitizer findings in the station's output files of this run."""
        found = []
        for name in sorted(os.listdir(self.folder)):
            if name.startswith("station") and name.endswith(".log"):
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    text = f.read()
                for mark in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
                    if mark in text:
                        found.append("%s: %s" % (name, mark))
        return found

    def sample(self):
        """RSS (kB), threads, open files and CPU seconds of the station, from /proc."""
        pid = self.station.pid
        with open("/proc/%d/status" % pid) as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return {"rss_kb": int(status["VmRSS"].split()[0]), "threads": int(status["Threads"]),
                "open_files": len(os.listdir("/proc/%d/fd" % pid)),
                "cpu_s": (int(fields[11]) + int(fields[12])) / ticks}

    def archive_events(self):
        """Records in the monthly system-log archives by event code (polls
        sent 32, replies taken 37 ...), read while the station runs."""
        events = collections.Counter()
        try:
            for name in os.listdir(self.data):
                if name.lower().startswith("alarmlog") and name.lower().endswith(".dat") and "_" in name:
                    with open(os.path.join(self.data, name), "rb") as f:
                        data = f.read()
                    for at in range(0, len(data) - 151, 152):
                        events[data[at + 49]] += 1
        except OSError:
            pass
        return events

    def archive_records(self):
        """Records in the monthly system-log archives (grows with every poll sent)."""
        return sum(self.archive_events().values())


def slope_per_hour(samples, key):
    """Least-squares slope of samples[key] against their minute, per hour."""
    points = [(s["minute"], s[key]) for s in samples]
    if len(points) < 2:
        return 0.0
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    den = sum((p[0] - mx) ** 2 for p in points)
    return 0.0 if den == 0 else 60.0 * sum((p[0] - mx) * (p[1] - my) for p in points) / den


def install_stop_handlers(runs):
    """SIGINT/SIGTERM/SIGHUP stop every process started, then exit."""
    def handler(signum, frame):
        for run in runs:
            run.stop_all()
        sys.exit(128 + signum)
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, handler)
