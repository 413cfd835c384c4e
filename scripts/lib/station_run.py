"""What scripts/soak and scripts/crash share: the build, a station folder of
simulated RTUs, the real program started headless, the RTU simulator tool,
/proc samples, the after-run checker, and stopping every process started.
Loopback only; every wait is bounded."""
import json
import os
import signal
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEY = "-".join(str((i * 53 + 7) % 256) for i in range(32))
SECURITY = 0x2B67
TOOLS = ["ossary", "rtu_simulator", "make_station", "station_check", "znv_aes"]


def log(text):
    print(text, flush=True)


def build(build_dir):
    """The program and the tools: an existing build (--build / OSSARY_SOAK_BUILD)
    is used as it is when it holds them; else the release build of scripts/run."""
    if build_dir:
        bin_dir = os.path.join(os.path.abspath(build_dir), "bin")
        missing = [t for t in ["ossary", "rtu_simulator", "make_station", "station_check"]
                   if not os.path.exists(os.path.join(bin_dir, t))]
        if not missing:
            return bin_dir
        subprocess.run(["cmake", "--build", build_dir, "--target"] + TOOLS, check=True, stdin=subprocess.DEVNULL)
        return bin_dir
    build_dir = os.path.join(ROOT, os.environ.get("OSSARY_RUN_BUILD", "build/release"))
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DOSSARY_BUILD_TESTS=OFF", "-DOSSARY_BUILD_BENCH=OFF"], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2), "--target"] + TOOLS,
                   check=True, stdin=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin")


def sanitizer_build(bin_dir):
    """Whether the program was built with AddressSanitizer: its quarantine and
    allocator caches make RSS no measure of leaks there; LeakSanitizer at the
    exit is."""
    with open(os.path.join(bin_dir, "ossary"), "rb") as f:
        return b"__asan_init" in f.read()


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Run:
    """One station folder with its simulator and station processes."""

    def __init__(self, bin_dir, folder, rtus, tries, lossy=None, seed=1, every_minutes=3, first_seconds=40):
        self.bin = bin_dir
        self.folder = folder
        self.rtus = rtus
        self.tries = tries
        self.lossy = lossy
        self.seed = seed
        self.every = every_minutes
        self.first = first_seconds
        self.sim = None
        self.station = None
        self.station_log = None
        self.summary_path = os.path.join(folder, "simulator-summary.json")
        self.appdata = os.path.join(folder, "appdata")
        self.data = os.path.join(self.appdata, "Calvorn", "Varnett", "data")

    def start_simulator(self):
        port = free_udp_port()
        args = [os.path.join(self.bin, "rtu_simulator"), "--transport", "udp", "--rtus", "1-%d" % self.rtus,
                "--key", KEY, "--aes", "--security", str(SECURITY), "--station-port", str(port),
                "--tries", str(self.tries), "--seed", str(self.seed), "--summary", self.summary_path, "--no-input"]
        if self.lossy:
            args += ["--lossy", "%d,%d" % self.lossy]
        self.sim = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                                    start_new_session=True)
        lines = []
        deadline = time.monotonic() + 60
        while len(lines) < self.rtus and time.monotonic() < deadline:
            line = self.sim.stdout.readline()
            if not line:
                break
            if line.startswith("RTU "):
                lines.append(line)
        if len(lines) < self.rtus:
            raise RuntimeError("the simulator gave %d of %d addresses" % (len(lines), self.rtus))
        addresses = os.path.join(self.folder, "addresses.txt")
        with open(addresses, "w") as f:
            f.writelines(lines)
        return port, addresses

    def make_station(self, port, addresses):
        subprocess.run([os.path.join(self.bin, "make_station"), "--appdata", self.appdata, "--program-dir", self.bin,
                        "--addresses", addresses, "--station-port", str(port), "--rtus", str(self.rtus),
                        "--key", KEY, "--security", str(SECURITY), "--tries", str(self.tries),
                        "--every-minutes", str(self.every), "--first-seconds", str(self.first)], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    def prepare(self):
        os.makedirs(self.folder, exist_ok=True)
        port, addresses = self.start_simulator()
        self.make_station(port, addresses)

    def start_station(self, tag="station"):
        env = dict(os.environ, OSSARY_APPDATA=self.appdata, QT_QPA_PLATFORM="offscreen", OSSARY_AUDIO="file",
                   TZ="UTC")
        self.station_log = os.path.join(self.folder, tag + ".log")
        with open(self.station_log, "ab") as out:
            self.station = subprocess.Popen([os.path.join(self.bin, "ossary")], cwd=self.bin, env=env,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                            start_new_session=True)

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

    def stop_all(self):
        for stop in (self.kill_station, self.stop_simulator):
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

    def archive_records(self):
        """Records in the monthly system-log archives (grows with every poll sent)."""
        total = 0
        try:
            for name in os.listdir(self.data):
                if name.lower().startswith("alarmlog") and name.lower().endswith(".dat") and "_" in name:
                    total += os.path.getsize(os.path.join(self.data, name)) // 152
        except OSError:
            pass
        return total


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
