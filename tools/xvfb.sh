# Sourced by the test command: starts a virtual X display for the tests labelled gl on a free
# display number (Xvfb picks it), exports DISPLAY, and stops the display when the caller exits.
_halvo_xvfb_number=$(mktemp)
# -noreset: by default the server resets whenever its last client leaves, and refuses connections
# while it does; with tests coming and going in parallel, a test's window then fails to open.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$_halvo_xvfb_number" >/dev/null 2>&1 &
_halvo_xvfb_pid=$!
trap 'kill "$_halvo_xvfb_pid" 2>/dev/null || true; rm -f "$_halvo_xvfb_number"' EXIT
for _i in $(seq 1 100); do
  [[ -s "$_halvo_xvfb_number" ]] && break
  sleep 0.1
done
if [[ ! -s "$_halvo_xvfb_number" ]]; then
  echo "xvfb: the virtual display did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$_halvo_xvfb_number")"
export LIBGL_ALWAYS_SOFTWARE=1
