#!/bin/bash
# The Wine tooling the other tests rely on: tools/wine-emu reports a program's
# real end and runs it with a fixed address layout, tools/wine-harness's stop
# ends only browsers of its own, and its Chromium launchers start the browser
# with the flags it needs here.
#   wine_tools_test.sh WAIT_EXE CORE_TESTS_EXE   (kolvane-test-wait.exe and
#   core_tests.exe, in a started harness)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
emu=$root/tools/wine-emu
wait_exe=$1
core_tests=$2
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
tmp=$(mktemp -d /tmp/kolvane-wine-tools.XXXXXX)
started_at() { local s; s=$(cat "/proc/$1/stat" 2>/dev/null) || return 0; s=${s##*") "}; set -- $s; echo "${20:-}"; }
# running PID START: that process is still there (a zombie counts as gone;
# a reused id does not count)
running() {
  [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null \
    && [ "$(started_at "$1")" = "$2" ]
}
# Everything this test started is ended on the way out, by id and start time.
started=()
own() { started+=("$1 $(started_at "$1")"); }
cleanup() {
  local entry
  for entry in "${started[@]}"; do
    set -- $entry
    [ $# = 2 ] && running "$1" "$2" && kill -9 "$1" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
# until SECONDS CMD...: polls CMD until it succeeds or the deadline passes
until_true() {
  local end=$((SECONDS + $1)); shift
  while ! "$@"; do [ $SECONDS -ge $end ] && return 1; sleep 0.2; done
}

# --- wine-emu passes the program's exit code through
for code in 0 7 255; do
  "$emu" "$wait_exe" 0 "$code" </dev/null >"$tmp/out" 2>&1
  rc=$?
  [ "$rc" = "$code" ] || fail "a program that exits with $code: wine-emu exited with $rc ($(cat "$tmp/out"))"
done

# --- a program whose Unix process is killed (SIGKILL) fails, and so does one
# whose wine-exec is killed under it (the program then runs on alone)
# find_named COMM WORD: the process named COMM whose command line holds WORD
found=
find_named() {
  local f pid
  for f in $(grep -lx "$1" /proc/[0-9]*/comm 2>/dev/null); do
    pid=${f#/proc/}; pid=${pid%/comm}
    grep -q "$2" "/proc/$pid/cmdline" 2>/dev/null && { found=$pid; return 0; }
  done
  return 1
}
for victim in program wine-exec; do
  # a copy under a name of its own, so that its Wine process is found for sure
  # (short enough for the 15 letters of a process name)
  name=kw-$$-${victim:0:1}.exe
  cp "$wait_exe" "$tmp/$name"
  "$emu" "$tmp/$name" 600000 0 </dev/null >"$tmp/killed.out" 2>&1 &
  emu_pid=$!
  own "$emu_pid"
  emu_started=$(started_at "$emu_pid")
  if ! until_true 120 find_named "$name" "${tmp##*/}"; then
    fail "the program $name never started"
    continue
  fi
  program=$found
  own "$program"
  program_started=$(started_at "$program")
  target=$program
  word="the program was killed by signal 9"
  if [ "$victim" = program ]; then
    # Wine maps a Windows process's shared user data at a fixed address; with
    # a random layout that address is now and then taken, and a start fails.
    persona=$(cat "/proc/$program/personality" 2>/dev/null)
    (( 0x${persona:-0} & 0x0040000 )) || fail "the program runs with a random address layout (personality ${persona:-unknown})"
  else
    until_true 60 find_named wine-exec.exe "$name" || { fail "no wine-exec runs $name"; continue; }
    target=$found
    own "$target"
    word="wine-exec was killed by signal 9"
  fi
  kill -9 "$target"
  if until_true 120 eval '! running "$emu_pid" "$emu_started"'; then
    wait "$emu_pid"
    rc=$?
    [ "$rc" != 0 ] || fail "$victim killed by SIGKILL: wine-emu exited with 0 ($(cat "$tmp/killed.out"))"
    grep -q "$word" "$tmp/killed.out" || fail "$victim killed: no word of the signal: $(cat "$tmp/killed.out")"
  else
    fail "wine-emu did not end after $victim was killed"
  fi
  running "$program" "$program_started" && kill -9 "$program"
done

# --- a test program that ends in the middle of a test without a word of its
# own (as when it is terminated from outside) is named with that test; one
# that ends after its tests says nothing more than they did
probe() {
  "$emu" "$core_tests" --gtest_brief=1 --gtest_also_run_disabled_tests "--gtest_filter=LastWordsProbe.$1" \
    </dev/null >"$tmp/probe.out" 2>&1
}
# PROBE CODE RC: terminated with CODE, wine-emu exits with RC (a code 0 in
# the middle of a test is no success)
for row in "IsEndedWithoutAWord 9 9" "IsEndedWithCodeZero 0 1"; do
  set -- $row
  probe "DISABLED_$1"
  rc=$?
  [ "$rc" = "$3" ] || fail "a test program terminated with code $2: wine-emu exited with $rc ($(cat "$tmp/probe.out"))"
  grep -q "ended with exit code $2 during LastWordsProbe.DISABLED_$1" "$tmp/probe.out" \
    || fail "the test program terminated with code $2 does not name its test: $(cat "$tmp/probe.out")"
done
probe DISABLED_Fails
rc=$?
[ "$rc" = 1 ] || fail "a failing test program: wine-emu exited with $rc ($(cat "$tmp/probe.out"))"
grep -q "wine-exec" "$tmp/probe.out" && fail "wine-exec spoke of a test program that ended by itself: $(cat "$tmp/probe.out")"

# --- the reaper tells a wine-exec ended from outside (as Wine ends every
# program of a prefix whose wineserver stops) from a program's own end, and
# a stop of the harness from a death of its server; a stand-in takes wine's
# place and a copy of sleep the wineserver's
reaper=$KOLVANE_WINE_DIR/bin/wine-reaper
fake=$tmp/fake
mkdir -p "$fake/dir"
cp "$(command -v sleep)" "$fake/wineserver"
cat >"$fake/wine" <<'EOS'
#!/bin/sh
# wine's stand-in: MODE SERVER
case "$1" in
  own-end) : >"$KOLVANE_WINE_REAPER_FILE.ended"; exit 3 ;;
  stopped)
    # as wine-exec reports a test program: no process it could tell, and the
    # file that names the running test
    printf '0\n%s\n' "$KOLVANE_WINE_DIR/progress" >"$KOLVANE_WINE_REAPER_FILE"
    echo Fake.Test >"$KOLVANE_WINE_DIR/progress"
    rm -f "$KOLVANE_WINE_DIR/wineserver.pid"; (sleep 0.3; kill "$2") & exit 1 ;;
  died|died-reused) (sleep 0.3; kill "$2") & exit 1 ;;
  ended) exit 0 ;;
esac
EOS
chmod +x "$fake/wine"
# MODE RC WORDS (none: no word of the reaper's); the harness records its
# server by id and start time, and a server whose id was taken since it was
# recorded (died-reused: the record's start time is older) is not the
# harness's, so its end is no reason to run the program again
while IFS='|' read -r mode want words; do
  "$fake/wineserver" 600 &
  server=$!
  own "$server"
  server_started=$(started_at "$server")
  [ "$mode" = died-reused ] && server_started=$((server_started - 1))
  echo "$server $server_started" >"$fake/dir/wineserver.pid"
  KOLVANE_WINE_DIR=$fake/dir "$reaper" "$fake/wine" "$mode" "$server" </dev/null >"$tmp/reaped.out" 2>&1
  rc=$?
  [ "$rc" = "$want" ] || fail "reaper, $mode: exit code $rc, not $want ($(cat "$tmp/reaped.out"))"
  if [ "$words" = none ]; then
    grep -q "wine-reaper" "$tmp/reaped.out" && fail "reaper, $mode: $(cat "$tmp/reaped.out")"
  else
    grep -q "$words" "$tmp/reaped.out" || fail "reaper, $mode: no word that $words ($(cat "$tmp/reaped.out"))"
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
done <<'EOS'
own-end|3|none
stopped|1|the harness was stopped while the program ran during Fake.Test
died|75|the wineserver (process [0-9]*) ended while the program ran
died-reused|1|wine-exec was ended (exit code 1) before its program
ended|1|wine-exec was ended (exit code 0) before its program
EOS

# --- a benchmark leaves a harness it did not start running
(cd "$root" && . tools/bench/load.sh && bench_harness_start && bench_harness_stop) >"$tmp/bench.out" 2>&1
"$root/tools/wine-harness" started || fail "a benchmark stopped a harness it had not started: $(cat "$tmp/bench.out")"

# --- the harness's stop ends its own browsers, never a process that only holds a listed id
own=$tmp/own
mkdir -p "$own"
bash -c 'exec -a chromium-own sleep 600' </dev/null >/dev/null 2>&1 &
mine=$!
bash -c 'exec -a chromium-foreign sleep 600' </dev/null >/dev/null 2>&1 &
foreign=$!
own "$mine"; own "$foreign"
mine_started=$(started_at "$mine") foreign_started=$(started_at "$foreign")
# The foreign process holds an id that once was a browser's, which started
# earlier than it did.
echo "$mine $mine_started" >"$own/chromium.pids"
echo "$foreign $((foreign_started - 1))" >>"$own/chromium.pids"
# a list from before start times were written
echo "$foreign" >>"$own/chromium.pids"
KOLVANE_WINE_DIR=$own "$root/tools/wine-harness" stop >"$tmp/stop.out" 2>&1 \
  || fail "wine-harness stop failed: $(cat "$tmp/stop.out")"
until_true 60 eval '! running "$mine" "$mine_started"' || fail "stop left its own browser running"
running "$foreign" "$foreign_started" || fail "stop ended a process that only held a listed id"

# --- the servers a harness records (Xvfb, wineserver, VNC) are ended by its
# stop only while each id still names the process that was recorded
servers=$tmp/servers
mkdir -p "$servers"
# NAME RECORD ENDED: what the record holds beside the id, and whether the
# stop ends the process
ended_by_stop=() left_by_stop=()
while read -r name record ends; do
  bash -c "exec -a kw-$name sleep 600" </dev/null >/dev/null 2>&1 &
  pid=$!
  own "$pid"
  start=$(started_at "$pid")
  case "$record" in
    own) echo "$pid $start" ;;
    reused) echo "$pid $((start - 1))" ;;   # the id was another's when recorded
    bare) echo "$pid" ;;                     # a record without a start time
  esac >"$servers/$name.pid"
  if [ "$ends" = yes ]; then ended_by_stop+=("$name $pid $start"); else left_by_stop+=("$name $pid $start"); fi
done <<'EOS'
xvfb reused no
wineserver bare no
vnc own yes
EOS
KOLVANE_WINE_DIR=$servers "$root/tools/wine-harness" stop >"$tmp/stop.out" 2>&1 \
  || fail "wine-harness stop failed: $(cat "$tmp/stop.out")"
for entry in "${ended_by_stop[@]}"; do
  read -r name pid start <<<"$entry"
  until_true 60 eval '! running "$pid" "$start"' || fail "stop left its own $name (process $pid) running"
done
for entry in "${left_by_stop[@]}"; do
  read -r name pid start <<<"$entry"
  running "$pid" "$start" || fail "stop ended process $pid, which only held the id recorded for its $name"
done

# --- harnesses started at once each take a display of their own, and the X
# lock of each names that harness's own server
lock_holder() { local p=; { read -r p <"/tmp/.X$1-lock"; } 2>/dev/null; echo "${p// /}"; }
# the server a harness recorded for its display
recorded_xvfb() { local p= s=; { read -r p s _ <"$1/xvfb.pid"; } 2>/dev/null; running "$p" "$s" && echo "$p"; }
harnesses=()
for i in 1 2 3 4 5 6; do harnesses+=("$tmp/display-$i"); done
starts=()
for h in "${harnesses[@]}"; do
  KOLVANE_WINE_DIR=$h "$root/tools/wine-harness" display </dev/null >"$h.out" 2>&1 &
  starts+=($!)
done
wait "${starts[@]}"
displays=()
for h in "${harnesses[@]}"; do
  n=$(cat "$h/display" 2>/dev/null)
  xvfb=$(recorded_xvfb "$h")
  if [ -z "$n" ] || [ -z "$xvfb" ]; then
    fail "a harness started beside five others has no display of its own: $(cat "$h.out")"
    continue
  fi
  own "$xvfb"
  displays+=("$n")
  [ "$(cat "$h.out")" = ":$n" ] || fail "the harness on :$n printed $(cat "$h.out")"
  [ "$(lock_holder "$n")" = "$xvfb" ] || fail "the lock of :$n names process $(lock_holder "$n"), not the harness's Xvfb $xvfb"
  xdpyinfo -display ":$n" >/dev/null 2>&1 || fail "the display :$n of a harness does not answer"
done
[ "$(printf '%s\n' "${displays[@]}" | sort -u | wc -l)" = 6 ] \
  || fail "six harnesses started at once took the displays ${displays[*]}"

# --- a harness whose Xvfb died is no longer started, and its next start
# takes a new display; a wineserver's stand-in is recorded for it
h=${harnesses[0]}
n=$(cat "$h/display")
old_xvfb=$(recorded_xvfb "$h")
sleep 600 </dev/null >/dev/null 2>&1 &
server=$!
own "$server"
echo "$server $(started_at "$server")" >"$h/wineserver.pid"
KOLVANE_WINE_DIR=$h "$root/tools/wine-harness" started || fail "a harness with its server and display is not started"
kill -9 "$old_xvfb"
until_true 60 eval '[ ! -r /proc/$old_xvfb/stat ] || grep -q "^[0-9]* (.*) Z" /proc/$old_xvfb/stat'
KOLVANE_WINE_DIR=$h "$root/tools/wine-harness" started && fail "a harness whose Xvfb died is still started"
# a killed server leaves its lock and socket behind, naming a process gone
rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
KOLVANE_WINE_DIR=$h "$root/tools/wine-harness" display </dev/null >"$h.out" 2>&1
new_xvfb=$(recorded_xvfb "$h")
new_n=$(cat "$h/display" 2>/dev/null)
if [ -n "$new_xvfb" ] && [ "$new_xvfb" != "$old_xvfb" ]; then
  own "$new_xvfb"
  [ "$(lock_holder "$new_n")" = "$new_xvfb" ] || fail "the new display :$new_n is locked by $(lock_holder "$new_n"), not by $new_xvfb"
  KOLVANE_WINE_DIR=$h "$root/tools/wine-harness" started || fail "a harness restarted on a new Xvfb is not started"
else
  fail "a harness whose Xvfb died did not start a new one: $(cat "$h.out")"
fi
server_started=$(started_at "$server")
for h in "${harnesses[@]}"; do
  xvfb=$(recorded_xvfb "$h") n=$(cat "$h/display" 2>/dev/null)
  xvfb_started=$(started_at "${xvfb:-0}")
  KOLVANE_WINE_DIR=$h "$root/tools/wine-harness" stop >/dev/null 2>&1
  [ -z "$xvfb" ] && continue
  until_true 60 eval '! running "$xvfb" "$xvfb_started"' || fail "stop left the harness's Xvfb $xvfb running"
  [ "$(lock_holder "$n")" != "$xvfb" ] || fail "the stopped harness left the lock of :$n behind"
done
running "$server" "$server_started" && fail "stop left the wineserver it recorded running"

# --- the launchers list the browsers they start in that form
launcher="$KOLVANE_WINE_DIR/prefix/drive_c/Program Files/Microsoft/Edge/Application/msedge.exe"
pids=$KOLVANE_WINE_DIR/chromium.pids
if [ -x "$launcher" ]; then
  KOLVANE_BROWSER_LOG=$tmp/browser.log "$launcher" --user-data-dir="$tmp/profile" about:blank &
  browser=$!
  own "$browser"
  browser_started=$(started_at "$browser")
  listed() { grep -qx "$browser $browser_started" "$pids" 2>/dev/null; }
  until_true 60 listed || fail "the launcher did not list its browser as '$browser <start time>': $(cat "$pids" 2>/dev/null)"
  # as root the browser needs --no-sandbox, and --test-type keeps the warning
  # bar about that flag off the editor's window (read once the launcher has
  # become the browser)
  args=
  browser_args() { args=$(tr '\0' '\n' <"/proc/$browser/cmdline" 2>/dev/null); grep -q chromium <<<"$args"; }
  until_true 60 browser_args || fail "the launcher did not start chromium: $(tr '\n' ' ' <<<"$args")"
  for flag in --no-sandbox --test-type; do
    grep -qx -- "$flag" <<<"$args" || fail "the launcher does not pass $flag: $(tr '\n' ' ' <<<"$args")"
  done
  kill "$browser"
  until_true 60 eval '! running "$browser" "$browser_started"' || kill -9 "$browser"
  wait "$browser" 2>/dev/null

  # an application window (the editor's) gets a profile that offers no
  # translation, and the profile's other preferences stay as they were
  prefs=$tmp/app-profile/Default/Preferences
  mkdir -p "${prefs%/*}"
  echo '{"kept":{"a":1},"translate":{"enabled":true}}' >"$prefs"
  KOLVANE_BROWSER_LOG=$tmp/browser.log "$launcher" --user-data-dir="$tmp/app-profile" --app=about:blank &
  app=$!
  own "$app"
  app_started=$(started_at "$app")
  translation_off() {
    python3 -c 'import json,sys; p=json.load(open(sys.argv[1])); sys.exit(not (p["translate"]["enabled"] is False and p["kept"] == {"a": 1}))' "$prefs" 2>/dev/null
  }
  until_true 60 translation_off || fail "the application window's profile still offers translation: $(cat "$prefs")"
  kill "$app" 2>/dev/null
  until_true 60 eval '! running "$app" "$app_started"' || kill -9 "$app"
  wait "$app" 2>/dev/null
else
  fail "no Chromium launcher in the prefix (start the harness with KOLVANE_WINE_CHROMIUM=1)"
fi

# --- a launcher whose input is a connection (the editor's DevTools pipe and
# lifeline) gives it to its browser as the pipe, and the browser ends when
# the connection closes
if [ -x "$launcher" ]; then
  python3 - "$launcher" "$tmp" "$pids" <<'EOS' || fail "the lifeline of the launcher"
import os, socket, subprocess, sys, time
launcher, tmp, pids = sys.argv[1:4]
def alive(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(') ', 1)[1].split()[0] != 'Z'
    except OSError:
        return False
def until(what, ok, limit=60):
    end = time.time() + limit
    while not ok():
        if time.time() > end:
            sys.exit(f'timed out: {what}')
        time.sleep(0.2)
ours, theirs = socket.socketpair()
before = open(pids).read() if os.path.exists(pids) else ''
env = dict(os.environ, KOLVANE_BROWSER_LOG=f'{tmp}/lifeline.log')
launched = subprocess.Popen([launcher, '--remote-debugging-pipe', f'--user-data-dir={tmp}/lifeline',
                             'about:blank'], stdin=theirs, env=env)
theirs.close()
until('the browser to be listed', lambda: os.path.exists(pids) and len(open(pids).read()) > len(before))
browser = int(open(pids).read()[len(before):].split()[0])
# the connection is the browser's DevTools pipe: a message gets its answer
ours.settimeout(60)
ours.sendall(b'{"id":1,"method":"Browser.getVersion"}\0')
got = b''
while b'\0' not in got:
    chunk = ours.recv(65536)
    if not chunk:
        sys.exit('the pipe closed without an answer')
    got += chunk
if b'"id":1' not in got or b'product' not in got:
    sys.exit(f'no answer to Browser.getVersion: {got[:200]!r}')
ours.close()
until('the launcher to end', lambda: launched.poll() is not None)
until('the browser to end with the connection', lambda: not alive(browser))
EOS
fi

# --- a harness's prefix made as a copy of another harness's ready one names
# its own link logger and not the other's server folder, and takes the
# other's built helpers; a prefix that a wineserver runs on is not copied
version=$(sed -n 's/^VERSION=//p' "$root/tools/wine-harness")
from=$tmp/copy-from to=$tmp/copy-to
mkdir -p "$from/prefix/drive_c/windows" "$from/bin"
printf 'WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\WineBrowser] 1797000000\n"Browsers"="%s"\n' \
  "$from/bin/urllog" >"$from/prefix/user.reg"
echo '[fonts]' >"$from/prefix/drive_c/windows/win.ini"
echo wine-elsewhere >"$from/prefix/wineserver"
touch "$from/prefix/.kolvane-prefix-v$version"
cp -p "$KOLVANE_WINE_DIR/bin/wine-exec.exe" "$KOLVANE_WINE_DIR/bin/wine-reaper" "$from/bin/"
if KOLVANE_WINE_DIR=$to "$root/tools/wine-harness" prefix "$from" </dev/null >"$tmp/copy.out" 2>&1; then
  [ -f "$to/prefix/.kolvane-prefix-v$version" ] && [ "$(cat "$to/prefix/drive_c/windows/win.ini" 2>/dev/null)" = '[fonts]' ] \
    || fail "the copied prefix lacks the other's files: $(ls -A "$to/prefix" 2>&1)"
  grep -qxF "\"Browsers\"=\"$to/bin/urllog\"" "$to/prefix/user.reg" && ! grep -qF "$from" "$to/prefix/user.reg" \
    || fail "the copied prefix does not name its own link logger: $(grep Browsers "$to/prefix/user.reg")"
  [ ! -e "$to/prefix/wineserver" ] || fail "the copied prefix names the other's server folder"
  cmp -s "$from/bin/wine-exec.exe" "$to/bin/wine-exec.exe" || fail "the copy built its own wine-exec.exe"
  grep -qxF "\"Browsers\"=\"$from/bin/urllog\"" "$from/prefix/user.reg" \
    || fail "the copy changed the other harness's registry"
else
  fail "a ready prefix was not copied: $(cat "$tmp/copy.out")"
fi
refused=$tmp/copy-refused
KOLVANE_WINE_DIR=$refused "$root/tools/wine-harness" prefix "$KOLVANE_WINE_DIR" </dev/null >"$tmp/copy.out" 2>&1 \
  && fail "the prefix of a started harness was copied: $(cat "$tmp/copy.out")"
[ ! -e "$refused/prefix" ] || fail "a refused copy left a prefix behind: $(ls -A "$refused/prefix")"

[ "$failures" = 0 ] && echo "wine tools: all passed"
exit $((failures > 0))
