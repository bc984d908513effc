#!/usr/bin/env bash
# The main job: shows a model in stereo on the simulated display, handed over the way a modelling
# tool's plug-in hands it over. Installs what is missing, builds the programs, then plays the
# plug-in: a host process stands in for the modelling tool, the scene is exported into the
# plug-in's own temporary folder, and HalvoClient is started on it; the client starts the viewer on
# the simulated display, hands the scene over and waits until it is shown. The submitted stereo
# frame is saved as a PNG and its path printed.
#
# Usage: tools/run.sh [MODEL]   (MODEL: an .fbx or .obj file; without it a turning demo scene)
#
# With a display (DISPLAY set) the viewer's window stays until you close it. Without one the job
# runs on a virtual display and ends by itself once the scene has been shown. Either way no
# process is left behind, and the given file stays where it is with everything beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

model=""
if [[ $# -gt 0 ]]; then
  if [[ ! -f "$1" ]]; then
    echo "run: no such file: $1" >&2
    exit 2
  fi
  model=$(realpath "$1")
  case "${model,,}" in
    *.fbx | *.obj) ;;
    *) echo "run: the viewer opens .fbx and .obj files, not $1" >&2; exit 2 ;;
  esac
fi

cd "$root"
bash tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --parallel "$(nproc)" --target HalvoViewer HalvoClient

plugin="$root/build/native/Program Files/Corvane/OrvelDisplayPluginZbr"
output="$root/build/run"
mkdir -p "$output"
frame="$output/stereo-frame.png"
rm -f "$frame"

headless=0
if [[ -z "${DISPLAY:-}" ]]; then
  headless=1
  source tools/xvfb.sh
fi

# Everything of this run lives in a private folder: the plug-in's temporary folder, the host
# stand-in, the runtime's settings and logs.
work=$(mktemp -d "${TMPDIR:-/tmp}/halvo-run.XXXXXX")
host_pid=""
client_pid=""
# The viewers of this run: this build's viewer program in the user's processes whose environment
# carries this run's private folder (the client hands its environment to the viewer it starts).
# Viewers of other runs, other build trees or under a debugger are never touched.
viewer_pids() {
  local dir
  for dir in /proc/[0-9]*; do
    [[ -O "$dir" ]] || continue
    [[ "$(readlink "$dir/exe" 2>/dev/null)" == "$plugin/viewer/HalvoViewer"* ]] || continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "TMPDIR=$work" || continue
    echo "${dir#/proc/}"
  done
}
running() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; }
# Ends what this run started: the host first, which the client and the viewer follow by themselves;
# whatever is still there after ten seconds is stopped.
cleanup() {
  if running "$host_pid"; then kill "$host_pid" 2>/dev/null || true; fi
  for _ in $(seq 1 100); do
    if ! running "$client_pid" && [[ -z "$(viewer_pids)" ]]; then break; fi
    sleep 0.1
  done
  if running "$client_pid"; then kill "$client_pid" 2>/dev/null || true; fi
  for pid in $(viewer_pids); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  if [[ -n "${_halvo_xvfb_pid:-}" ]]; then kill "$_halvo_xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
export TMPDIR="$work"

# The simulated display: a panel the size of a small monitor, every submitted frame captured.
if [[ $headless == 1 ]]; then size="960 540"; else size="1280 720"; fi
read -r width height <<<"$size"
cat >"$work/runtime.ini" <<EOF
panel_width_px = $width
panel_height_px = $height
capture_png = $frame
capture_frame = 0
call_log = $work/runtime-calls.log
EOF
export HALVO_RUNTIME_SETTINGS="$work/runtime.ini"

# The plug-in's export: a folder of its own below its temporary folder holding the scene (an OBJ
# takes its material libraries and their textures along).
export_folder="$work/Corvane/OrvelDisplayPluginZbr/job-$$"
mkdir -p "$export_folder"
if [[ -z "$model" ]]; then
  scene="$export_folder/demo.fbx"
  python3 tools/make-demo-scene.py "$scene"
else
  scene="$export_folder/$(basename "$model")"
  cp "$model" "$scene"
  if [[ "${model,,}" == *.obj ]]; then
    source_dir=$(dirname "$model")
    # A name from the model's files is joined onto the export folder only when it stays inside it:
    # neither absolute nor with a ".." component.
    inside_name() {
      case "/$1/" in
        //* | */../*)
          echo "run: skipping $2 \"$1\": the name leads out of the export folder" >&2
          return 1
          ;;
      esac
    }
    while read -r library; do
      inside_name "$library" "material library" || continue
      [[ -f "$source_dir/$library" ]] || continue
      mkdir -p "$(dirname "$export_folder/$library")"
      cp "$source_dir/$library" "$export_folder/$library"
      while read -r texture; do
        inside_name "$texture" texture || continue
        [[ -f "$source_dir/$texture" ]] || continue
        mkdir -p "$(dirname "$export_folder/$texture")"
        cp "$source_dir/$texture" "$export_folder/$texture"
      done < <(sed -n 's/^[[:space:]]*map_[A-Za-z_]*[[:space:]]\+\([^[:space:]].*\)$/\1/p' "$source_dir/$library" | tr -d '\r')
    done < <(sed -n 's/^[[:space:]]*mtllib[[:space:]]\+\(.*\)$/\1/p' "$model" | tr -d '\r')
  fi
fi

# The modelling tool: any program running under the host's image name.
mkdir -p "$work/host"
cp "$(command -v sleep)" "$work/host/ZBrush.exe"
"$work/host/ZBrush.exe" infinity &
host_pid=$!

echo "run: handing $(basename "$scene") to HalvoClient as the plug-in does"
"$plugin/HalvoClient" "$scene" --dccZbrush >"$work/client.log" 2>&1 &
client_pid=$!
for _ in $(seq 1 1200); do
  grep -q "@@@ Scene load Complete!" "$work/client.log" && break
  if ! kill -0 "$client_pid" 2>/dev/null; then
    cat "$work/client.log" >&2
    echo "run: the client ended before the scene was shown" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "@@@ Scene load Complete!" "$work/client.log"; then
  cat "$work/client.log" >&2
  echo "run: the scene was not handed over within two minutes" >&2
  exit 1
fi
grep -E "^(@@@|LOAD|BOOT|\[ERROR\])" "$work/client.log" | sed 's/^/client: /'

if [[ $headless == 1 ]]; then
  # Let the scene turn for a few seconds, then end the host: the viewer and the client follow it.
  sleep 4
else
  echo "run: the viewer shows the scene on the simulated display; close its window to finish"
  while [[ -n "$(viewer_pids)" ]]; do sleep 0.5; done
fi
kill "$host_pid" 2>/dev/null || true
host_pid=""
wait "$client_pid" || true
client_pid=""
for _ in $(seq 1 100); do
  [[ -z "$(viewer_pids)" ]] && break
  sleep 0.1
done

if [[ ! -s "$frame" ]]; then
  echo "run: no stereo frame was captured" >&2
  exit 1
fi
echo "run: the stereo frame the display received: $frame"
