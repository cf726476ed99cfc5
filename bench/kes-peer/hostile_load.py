#!/usr/bin/env python3
"""Attacks a kes-peer node from its open port and measures what it costs the node.

    hostile_load.py --bin build/bin --attack none|idle|memory|junk|identity [--seconds 30] [--connections N]
                    [--body-bytes N] [--identities N] [--attackers N] [--newcomers N] [--lifetime SECONDS]
                    [--attacker-bin DIR] [--descriptors N] [--attacker-source ADDRESS]

A stand-in bootstrap server and node B (under `ulimit -n` --descriptors, default 1024, answering searches
for two test tunes) are started; the attack runs for --seconds while B's CPU time and resident memory are
sampled; halfway through, node A searches for one of the tunes through B. Printed: B's CPU seconds and its
share of a core (CPU seconds over wall seconds), peak and after-attack RSS, the growth of B's log and how
long A's search took. A, the newcomers and the servers' tests come from 127.0.0.1, every attack's
connections from --attacker-source (default 127.0.0.2), another host as B sees it.

  idle    N connections (default 1100) opened and held, reopened when B closes them
  memory  N connections (default 400), each sending a head for a 1 MiB body and all of it but one byte
  junk    browser requests on fresh connections, as fast as B answers them
  identity  kes-hostile-peer registers --identities at the stand-in (default 1), then says who it is on every
          connection, the identities taking turns, and holds N of them (default 400), each with a body of
          --body-bytes (default 1 MiB; 0: none) sent but for its last byte, while it sends searches on 4 more;
          --attackers runs that many copies side by side, sharing the identities and connections between them,
          so that closed connections come back sooner
  none    no attack: the figures to compare with

With --lifetime, the stand-in signs records for that long, so that B must log in again under attack; the
stand-in's reachability tests of B's port during the window are counted (reach_ok, reach_failed).
With --newcomers N, N new nodes join one after another during the attack and each searches through B; those
whose search B answered are counted (newcomers_answered).
--attacker-bin takes kes-hostile-peer from another build (the attacker is the same against every node).
"""
import argparse
import os
import random
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

TUNE = ("st(0,t*{tempo});st(1,floor(ld(0)));st(2,ld(0)-ld(1));st(3,220*pow(2,mod(ld(1)*{step}+1,12)/12));"
        "0.4*exp(-4*ld(2))*sin(2*PI*ld(3)*t)+0.1*sin(2*PI*82*t)")


def make_tune(piece, path, title):
    expression = TUNE.format(tempo=1.5 + 0.3 * piece, step=3 + 2 * piece)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc='{expression}':s=22050:d=48", "-ac", "1", "-metadata", f"title={title}",
                    "-metadata", "artist=Synth Player", "-metadata", "album=Generated", path], check=True)


def free_port():
    """A free port below the system's ephemeral range: the attackers open connections by the thousand a
    second, and a port taken from that range would soon be some connection's own, so that listening on
    it fails."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for port in random.sample(range(10000, max(low, 10001)), min(200, max(low - 10000, 1))):
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port below the ephemeral range")


def read_until(process, prefix, timeout):
    end = time.time() + timeout
    lines = []
    while time.time() < end:
        line = process.stdout.readline()
        if not line:
            break
        lines.append(line)
        if line.startswith(prefix):
            return line, lines
    raise RuntimeError(f"no {prefix!r} line: {lines}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def log_bytes(folder):
    total = 0
    for root, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(root, name)) for name in files)
    return total


class Attack:
    def __init__(self, kind, port, connections, source, hostile=None):
        self.kind, self.port, self.connections, self.hostile = kind, port, connections, hostile or []
        self.source = source
        self.stop = threading.Event()
        self.sent = 0
        self.searches = 0
        self.threads = []

    def connect(self):
        s = socket.socket()
        s.settimeout(2)
        s.bind((self.source, 0))
        s.connect(("127.0.0.1", self.port))
        return s

    def hold(self, count, payload):
        held = []
        while not self.stop.is_set():
            held = [s for s in held if not self.closed(s)]
            while len(held) < count and not self.stop.is_set():
                try:
                    s = self.connect()
                    if payload:
                        s.sendall(payload)
                    held.append(s)
                    self.sent += 1
                except OSError:
                    break
            self.stop.wait(0.5)
        for s in held:
            s.close()

    @staticmethod
    def closed(s):
        try:
            s.setblocking(False)
            data = s.recv(4096)
            gone = data == b""
        except BlockingIOError:
            gone = False
        except OSError:
            gone = True
        s.setblocking(True)
        if gone:
            s.close()
        return gone

    def junk(self):
        request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n"
        while not self.stop.is_set():
            try:
                with self.connect() as s:
                    s.sendall(request)
                    while s.recv(4096):
                        pass
                self.sent += 1
            except OSError:
                time.sleep(0.01)

    def start(self):
        if self.kind == "idle":
            self.threads = [threading.Thread(target=self.hold, args=(self.connections, b""))]
        elif self.kind == "memory":
            size = 1024 * 1024
            head = (f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                    f"Content-Length: {size}\r\nUser-Agent: Kestrovane/1.5.2.970\r\n\r\n").encode()
            self.threads = [threading.Thread(target=self.hold, args=(self.connections, head + b"x" * (size - 1)))]
        elif self.kind == "junk":
            self.threads = [threading.Thread(target=self.junk) for _ in range(4)]
        elif self.kind == "identity":
            self.processes = [subprocess.Popen(line, stdout=subprocess.PIPE, text=True) for line in self.hostile]
            for process in self.processes:
                read_until(process, "REGISTERED", 600)
        for t in self.threads:
            t.start()

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join()
        if self.kind == "identity":
            for process in self.processes:
                process.terminate()
            for process in self.processes:
                figures = process.communicate(timeout=60)[0].split()
                if "OPENED" in figures:
                    self.sent += int(figures[figures.index("OPENED") + 1])
                    self.searches += int(figures[figures.index("SEARCHES") + 1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--attack", choices=["none", "idle", "memory", "junk", "identity"], required=True)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--connections", type=int)
    parser.add_argument("--body-bytes", type=int, default=1024 * 1024)
    parser.add_argument("--lifetime", type=int)
    parser.add_argument("--identities", type=int, default=1)
    parser.add_argument("--attackers", type=int, default=1)
    parser.add_argument("--newcomers", type=int, default=0)
    parser.add_argument("--attacker-bin")
    parser.add_argument("--descriptors", type=int, default=1024)
    parser.add_argument("--attacker-source", default="127.0.0.2")
    args = parser.parse_args()
    connections = args.connections or (1100 if args.attack == "idle" else 400)
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    binaries = os.path.abspath(args.bin)

    work = tempfile.mkdtemp(prefix="hostile-")
    processes = []
    try:
        index = os.path.join(work, "index")
        os.makedirs(index)
        make_tune(1, os.path.join(index, "amber.flac"), "Amber Road")
        make_tune(2, os.path.join(index, "glass.flac"), "Glass Garden")
        query = os.path.join(work, "query.flac")
        shutil.copy(os.path.join(index, "amber.flac"), query)

        lifetime = ["--lifetime", str(args.lifetime)] if args.lifetime else []
        server = subprocess.Popen([os.path.join(binaries, "kes-standin-server"), *lifetime],
                                  stdout=subprocess.PIPE, text=True)
        processes.append(server)
        server_port = read_until(server, "PORT", 10)[0].split()[1]
        key = read_until(server, "KEY", 10)[0].split()[1]
        events = []
        threading.Thread(target=lambda: [events.append(line) for line in server.stdout], daemon=True).start()
        servers = ["--servers", f"127.0.0.1:{server_port}", "--server-key", key]

        port_b = free_port()
        start_b = ["bash", "-c", f'ulimit -n {args.descriptors}; exec "$@"', "kes-peer", os.path.join(binaries, "kes-peer"),
                   "--data", os.path.join(work, "b"), *servers, "--port", str(port_b), "--index", index,
                   "--wait", "900"]
        node_b = subprocess.Popen(start_b, stdout=subprocess.PIPE, text=True)
        processes.append(node_b)
        read_until(node_b, "STATE 5", 120)
        time.sleep(1)
        logs = os.path.join(work, "b", "logs")
        rss_before, log_before = rss_mb(node_b.pid), log_bytes(logs)

        attackers = max(1, min(args.attackers, args.identities))
        hostile = [[os.path.join(os.path.abspath(args.attacker_bin or args.bin), "kes-hostile-peer"),
                    "--data", os.path.join(work, f"x{n}"), *servers, "--target-port", str(port_b),
                    "--connections", str(connections // attackers + (n < connections % attackers)),
                    "--searchers", str(4 // attackers + (n < 4 % attackers)),
                    "--body-bytes", str(args.body_bytes),
                    "--identities", str(args.identities // attackers + (n < args.identities % attackers)),
                    "--seconds", str(int(args.seconds * 4 + 120)), "--source", args.attacker_source]
                   for n in range(attackers)]
        attack = Attack(args.attack, port_b, connections, args.attacker_source, hostile)
        cpu_start, wall_start = cpu_seconds(node_b.pid), time.time()
        attack.start()
        events_start = len(events)
        peak, search, search_end = rss_before, None, None
        newcomers = []
        while time.time() - wall_start < args.seconds:
            due = int((time.time() - wall_start) * (args.newcomers + 1) / args.seconds)
            if len(newcomers) < min(due, args.newcomers):
                folder = os.path.join(work, f"n{len(newcomers)}")
                # Without a listening port of their own, so that the servers name only B to those that follow.
                newcomers.append(subprocess.Popen([os.path.join(binaries, "kes-peer"), "--data", folder, *servers,
                                                   "--find", query, "--wait", "30"],
                                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
            peak = max(peak, rss_mb(node_b.pid))
            if search is not None and search_end is None and search.poll() is not None:
                search_end = time.time()
            if search is None and time.time() - wall_start >= args.seconds / 2:
                search_start = time.time()
                search = subprocess.Popen([os.path.join(binaries, "kes-peer"), "--data", os.path.join(work, "a"),
                                           *servers, "--port", str(free_port()), "--find", query, "--wait", "60"],
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            time.sleep(0.25)
        cpu = cpu_seconds(node_b.pid) - cpu_start
        wall = time.time() - wall_start
        log_during = log_bytes(logs) - log_before
        output = search.communicate(timeout=120)[0] if search else ""
        search_seconds = ((search_end or time.time()) - search_start) if search else 0
        answered = "ANSWER\t1\tSynth Player\tAmber Road" in output
        if search and not answered:
            print(f"search: exit {search.returncode}: " + output.replace("\n", " | "), file=sys.stderr)
        newcomers_answered = sum("ANSWER\t1\tSynth Player\tAmber Road" in n.communicate(timeout=120)[0]
                                 for n in newcomers)
        tests = [e.split()[-1] for e in events[events_start:] if e.startswith(f"EVENT reach {port_b} ")]
        reach = f" reach_ok={tests.count('ok')} reach_failed={tests.count('failed')}" if args.lifetime else ""
        attack.end()
        time.sleep(5)
        rss_after = rss_mb(node_b.pid)
        print(f"attack={args.attack} descriptors={args.descriptors} connections={connections} seconds={wall:.0f} "
              f"opened={attack.sent}"
              + (f" identities={args.identities} attacker_searches={attack.searches}"
                 if args.attack == "identity" else ""))
        print(f"cpu_seconds={cpu:.1f} cpu_share={cpu / wall:.2f} rss_before={rss_before:.0f}MB rss_peak={peak:.0f}MB "
              f"rss_after={rss_after:.0f}MB log_growth={log_during / 1e6:.1f}MB "
              f"search={search_seconds:.1f}s answered={answered}{reach}"
              + (f" newcomers_answered={newcomers_answered}/{len(newcomers)}" if newcomers else ""))
    finally:
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
