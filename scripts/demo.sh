#!/usr/bin/env bash
# Sets up, builds, starts the local development server with demo content v2, runs the client through
# the whole start-up against it (the update downloads v2), lets the demo script run, stops both, and
# prints a short summary taken from the client's log and the server's own counts. The screen is
# captured every 10 frames; the last capture of the update screen and the last of the map state are
# kept as build/demo-shots/update-screen.png and build/demo-shots/map-state.png. The gestures of
# demo/gestures.txt press the map scene's button, pick a drop-down row and drag its slider, then
# tap through the guided tutorial (from frame 600), then fling the circular list, tap one of its
# boxes and scratch the scratch card (from frame 920).
#   scripts/demo.sh [seconds in the map state, default 16]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
seconds="${1:-16}"

build=build
shots="$build/demo-shots"
rm -rf "$shots"
mkdir -p "$shots"
run=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$run"' EXIT

# The sign key of the demo's signed upload, known to both sides for this run only.
VD_UPLOAD_SIGN_KEY=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
export VD_UPLOAD_SIGN_KEY

# The development server, on free loopback ports; its first line names them.
mkfifo "$run/server.out"
"$build/tools/vddev" --content "$build/demo/server_content" --download-path content >"$run/server.out" 2>"$run/server.err" &
server_pid=$!
exec 3<"$run/server.out"
read -r ports <&3
cat <&3 >"$run/server.counts" &
port_of() { python3 -c 'import json,sys; d=json.loads(sys.argv[1]); v=d[sys.argv[2]]; print(v[0] if isinstance(v,list) else v)' "$ports" "$1"; }
update=$(port_of update); host=$(port_of hosts); game=$(port_of game); chat=$(port_of chat)
kcp=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get("kcp", 0))' "$ports")

# A copy of the installed content whose configuration points at the server.
cp -r "$build/demo/content" "$run/content"
python3 - "$run/content/Resources/Configuration.json" "$update" "$host" "$game" "$chat" "$kcp" <<'PY'
import json, sys
path, update, host, game, chat, kcp = sys.argv[1], *map(int, sys.argv[2:])
conf = json.load(open(path))
conf["HotUpdate"] = f"http://127.0.0.1:{update}/update"
conf["DownloadURL"] = f"http://127.0.0.1:{host}/content"
custom = {"game": game, "chat": chat, "web": f"http://127.0.0.1:{update}/demo"}
if kcp: custom["kcpPortDiff"] = kcp - game
conf["CustomData"] = json.dumps(custom)
json.dump(conf, open(path, "w"), indent=1)
PY

# The client: the real clock, since it talks to real servers. It stops by itself after the map
# state has run for the given time.
VD_SDK_PRIVACY=agree "$build/app/vandorill" --content "$run/content" --data "$run/data" \
  --seconds $((seconds + 15)) --map-seconds "$seconds" --capture "$shots/frame.png" --capture-every 10 \
  --gestures demo/gestures.txt --pictures "$shots/pictures" \
  2>"$run/client.log" || true
kill -TERM "$server_pid"; wait "$server_pid" 2>/dev/null || true
sleep 0.2

python3 - "$run/client.log" "$run/server.counts" "$shots" <<'PY'
import json, os, re, sys
log = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
shots = sys.argv[3]
counts = {}
for line in open(sys.argv[2]).read().splitlines():
    try: counts = json.loads(line)
    except ValueError: pass
print("demo summary")
for line in log:
    m = re.search(r"\[(\w+State)\] entered at frame (\d+)", line)
    if m: print(f"  state {m.group(1):13} entered at frame {m.group(2)}")
for line in log:
    if any(k in line for k in ("[ZVGameUpdater]", "[SkynetClientManager]", "[Client] stopped")):
        print("  " + line.split(": ", 1)[-1])
# The map scene's controls as the demo script counted them, the runtime sheet and the pools: the
# script's last summary.
demo = [l.split("[Demo] ", 1)[1] for l in log if "[Demo] " in l]
last = max((i for i, t in enumerate(demo) if t.startswith("summary:")), default=None)
for text in demo[last:] if last is not None else ["no summary from the demo script"]:
    if text.startswith(("summary:", "sheet ", "pool ")) or last is None: print("  " + text)
print(f"  bundles downloaded: {counts.get('bundles_downloaded', 0)}, manifests served: {counts.get('manifests_served', 0)}")
print(f"  game frames received by the server: {counts.get('game_frames_received', 0)}, sent: {counts.get('game_frames_sent', 0)}")
print(f"  chat logins: {counts.get('chat_logins', 0)}, chat messages received: {counts.get('chat_messages_received', 0)}, sent: {counts.get('chat_messages_sent', 0)}")
print(f"  demo web: files {counts.get('demo_files', 0)}, images {counts.get('demo_images', 0)}, signed uploads {counts.get('demo_signed_uploads', 0)} (refused {counts.get('demo_uploads_refused', 0)}), performance samples {counts.get('demo_samples', 0)} (one a minute)")
# The captures: the last one taken while the update screen showed, and the last one of the map state.
entered = {}
for line in log:
    m = re.search(r"\[(\w+State)\] entered at frame (\d+)", line)
    if m: entered.setdefault(m.group(1), int(m.group(2)))
frames = sorted(int(m.group(1)) for f in os.listdir(shots) if (m := re.fullmatch(r"frame-(\d+)\.png", f)))
def last_in(begin, end):
    inside = [f for f in frames if begin is not None and begin < f and (end is None or f < end)]
    return inside[-1] if inside else None
after_update = min((n for s, n in entered.items() if n > entered.get("UpdateState", 1 << 60)), default=None)
kept = {"update-screen.png": last_in(entered.get("UpdateState"), after_update),
        "map-state.png": last_in(entered.get("MapState"), None)}
for name, frame in kept.items():
    if frame is not None: os.replace(os.path.join(shots, f"frame-{frame}.png"), os.path.join(shots, name))
for f in frames:
    if os.path.exists(os.path.join(shots, f"frame-{f}.png")): os.remove(os.path.join(shots, f"frame-{f}.png"))
for name, frame in kept.items():
    print(f"  screen capture: {os.path.join(shots, name)} (frame {frame})" if frame is not None else f"  screen capture: none for {name}")
errors = [l for l in log if l.startswith("error:")]
print(f"  error lines in the client's log: {len(errors)}")
for l in errors[:10]: print("    " + l)
# Sound and motion: the mixer's device, sources played, seconds mixed and peak level at exit, and
# the demo script's last sound-and-motion lines (the panel, the music, the last chime's summary).
for line in log:
    if "[Client] sound: " in line: print("  sound: " + line.split("[Client] sound: ", 1)[1])
panel = [t for t in demo if t.startswith("sound and motion: panel")]
motion = [t for t in demo if t.startswith("sound and motion: music ") and "chimes" in t]
chimes = [t for t in demo if t.startswith("chime ")]
for text in panel[-1:] + motion[-1:]: print("  " + text)
print(f"  chimes played over the music: {len(chimes)}")
# The map: the tapped cell and the screenshot saved after it.
taps = [t for t in demo if t.startswith("map tap:")]
print("  " + (taps[-1] if taps else "map tap: none"))
photos = sorted(os.path.join(d, f) for d, _, fs in os.walk(os.path.join(shots, "pictures")) for f in fs)
print(f"  saved screenshot: {photos[-1]}" if photos else "  saved screenshot: none")
# The guided tutorial: where it started and ended as its script logged it, and the progress the
# development server was sent.
tutorial = [l.split("[Demo] tutorial: ", 1)[1] for l in log if "[Demo] tutorial: " in l]
for text in tutorial:
    if text.startswith(("started ", "button clicked ")) or text.endswith((" finished", " not repeated")):
        print("  tutorial: " + text)
if not tutorial: print("  tutorial: no line from the tutorial script")
print(f"  tutorial progress sent: actions {counts.get('demo_ftue_actions', 0)}, documents {counts.get('demo_ftue_documents', 0)} (refused {counts.get('demo_ftue_documents_refused', 0)}), reads {counts.get('demo_ftue_reads', 0)}")
# The skeleton panel: the events its callback saw, the dressed slot, the hidden look and back, the
# panel's fade and the two loaders' instances, from the skeleton script's lines and last summary.
skeleton = [l.split("[Demo] skeleton: ", 1)[1] for l in log if "[Demo] skeleton: " in l]
for text in skeleton:
    if text.startswith(("playing ", "head slot dressed ", "panel faded ", "template loader: ")): print("  skeleton: " + text)
hidden = sum(1 for t in skeleton if t.startswith("figure hidden ")); shown = sum(1 for t in skeleton if t.startswith("figure shown again "))
print(f"  skeleton: hidden {hidden} time(s), shown again {shown} time(s)")
last = [t for t in skeleton if t.startswith("summary: ")]
print("  skeleton: " + (last[-1] if last else "no summary from the skeleton script"))
# The lists: the circular list's centred entry after the fling, the box clicked, the scratch card's
# scratched share and whether it finished, as the lists script last summed them up.
lists = [t for t in demo if t.startswith("lists: summary: ")]
print("  " + (lists[-1] if lists else "lists: no summary from the lists script"))
PY
