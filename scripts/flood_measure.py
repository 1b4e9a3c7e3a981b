#!/usr/bin/env python3
"""Flood figures of the release client against the loopback update server.

For each flood: start update_server.py, start app/vandorill on a copy of the demo content whose
"HotUpdate" points at it, let the flood run FLOOD seconds, then turn the server good (the state
file without faults) and keep sampling AFTER seconds. VmRSS is read from /proc/PID/status every
0.1 s; the log is the client's stderr. A run without any fault gives the idle size (median of its
last 10 s); each run's size at 1.5 s, before the update request, is shown as "before".
The floods: update replies of 63 MB of nested empty arrays, of 60 MB of zeros, and without end;
bundle downloads without end and announcing 1 MiB more than the record's size. All runs go at once
(each with its own server and folders); the table goes to stdout, the samples' summary to
flood_results.json in the current folder.
Usage (from the source folder, after building the targets vandorill and demo_content in a
Release build folder):
  scripts/flood_measure.py build-rel [--flood 20] [--after 60]
"""
import argparse, json, os, statistics, subprocess, sys, threading, time, shutil, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None

def run(name, build, src, first_state, good_state, flood, after, out):
    work = tempfile.mkdtemp(prefix="flood_%s_" % name)
    state_path = os.path.join(work, "state.json")
    with open(state_path, "w") as f:
        json.dump(first_state, f)
    server = subprocess.Popen([sys.executable, os.path.join(src, "tests/content/hotupdate/update_server.py"),
                               "--ports", "1", "--state", state_path, "--log", os.path.join(work, "req.log"),
                               "--lifetime", str(flood + after + 60)], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[0])
    host = "http://127.0.0.1:%d" % port
    content = os.path.join(work, "content")
    shutil.copytree(os.path.join(build, "demo/content"), content)
    conf_path = os.path.join(content, "Resources/Configuration.json")
    conf = json.load(open(conf_path))
    conf["HotUpdate"] = host + "/update"
    json.dump(conf, open(conf_path, "w"))
    def fill(state):
        text = json.dumps(state).replace("@HOST@", host)
        with open(state_path + ".tmp", "w") as f:
            f.write(text)
        os.replace(state_path + ".tmp", state_path)
    fill(first_state)
    env = dict(os.environ, VD_SDK_PRIVACY="agree")
    log_path = os.path.join(work, "client.log")
    with open(log_path, "wb") as log:
        client = subprocess.Popen([os.path.join(build, "app/vandorill"), "--content", content, "--data",
                                   os.path.join(work, "data"), "--seconds", str(flood + after + 5)],
                                  stdout=subprocess.DEVNULL, stderr=log, env=env)
        samples = []
        start = time.monotonic()
        turned = False
        log_at_turn = 0
        while client.poll() is None:
            t = time.monotonic() - start
            if not turned and t >= flood:
                fill(good_state)
                turned = True
                log_at_turn = os.path.getsize(log_path)
            if t >= flood + after:
                break
            r = rss_kb(client.pid)
            if r is not None:
                samples.append((t, r))
            time.sleep(0.1)
        client.terminate()
        client.wait()
    server.terminate()
    server.wait()
    flood_rss = [r for t, r in samples if t < flood]
    end_rss = [r for t, r in samples if t >= flood + after - 10]
    before = [r for t, r in samples if t < 1.5]
    res = {"name": name, "before_update_kb": before[-1] if before else None, "peak_kb": max(r for _, r in samples), "peak_in_flood_kb": max(flood_rss or [0]),
           "end_kb": statistics.median(end_rss) if end_rss else None, "log_bytes_in_flood": log_at_turn,
           "log_bytes_total": os.path.getsize(log_path), "work": work}
    out[name] = res

def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--flood", type=float, default=20)
    p.add_argument("--after", type=float, default=60)
    a = p.parse_args()
    src = os.path.dirname(HERE)
    good = {"reply": {"data": {"download_url": "@HOST@/server_content"}}, "root": os.path.join(a.build, "demo")}
    arrays = dict(good, reply_text='{"data":{"force_url":[' + "[]," * (63 * 1000000 // 3) + '[]]}}')
    zeros = dict(good, reply_text='{"data":{"zeros":[' + "0," * (60 * 1000000 // 2) + '0]}}')
    def fault(kind, method, path):
        return dict(good, faults=[{"id": "f", "kind": kind, "method": method, "path": path, "count": -1}])
    floods = {
        "idle": good,
        "reply_nested_empty_arrays_63MB": arrays,
        "reply_zeros_60MB": zeros,
        "reply_endless": fault("endless", "POST", "/update"),
        "download_endless": fault("endless", "GET", ".bundle"),
        "download_overlong": fault("overlong", "GET", ".bundle"),
    }
    out = {}
    threads = [threading.Thread(target=run, args=(n, a.build, src, s, good, a.flood, a.after, out)) for n, s in floods.items()]
    for t in threads: t.start()
    for t in threads: t.join()
    idle = out["idle"]["end_kb"]
    for n, r in out.items():
        print("%-31s before %5.1f MB  peak %5.1f MB (%+5.1f over idle, %+5.1f over before)  after %5.1f MB (%+5.1f)"
              "  log %5.1f KB in flood, %5.1f KB total" % (
            n, r["before_update_kb"] / 1024, r["peak_kb"] / 1024, (r["peak_kb"] - idle) / 1024,
            (r["peak_kb"] - r["before_update_kb"]) / 1024, r["end_kb"] / 1024, (r["end_kb"] - idle) / 1024,
            r["log_bytes_in_flood"] / 1024, r["log_bytes_total"] / 1024))
    json.dump(out, open("flood_results.json", "w"), indent=1)

main()
