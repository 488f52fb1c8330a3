#!/usr/bin/env bash
# Characters above U+FFFF typed and pasted into the real window's commit box
# reach the commit byte for byte: the program, started under Xvfb (and,
# with a second argument "openbox", under that window manager) with a
# temporary HOME that holds an active identity and a recent list naming a
# repository with a staged file, opens the repository, opens the commit
# box, takes "A😀B𠀀C" typed with xdotool and " 🐛🚀" pasted from the X
# clipboard (xclip) with Ctrl+V, and commits; git's record of the message
# is compared with the bytes sent. The screen with the typed text is left as
# smoke_window_text.png (smoke_window_text_wm.png under openbox).
#
#   window_text.sh TOVIK [openbox]
set -euo pipefail
TOVIK=$1
WM=${2:-}
suffix=${WM:+_wm}
SCREEN_W=1920
SCREEN_H=1080
work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
clip_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null; then
    cp "$work/failure.png" "smoke_window_text${suffix}.png" &&
      echo "screen at failure: $PWD/smoke_window_text${suffix}.png" >&2
  fi
  [ -f "$work/app.log" ] && sed 's/^/app: /' "$work/app.log" >&2
  [ -f "$work/wm.log" ] && sed 's/^/openbox: /' "$work/wm.log" >&2
  exit 1
}

. "$(dirname "$0")/window_helpers.sh"

# The text, written as bytes so that nothing on the way can change it.
TYPED=$(printf 'A\360\237\230\200B\360\240\200\200C')   # A😀B𠀀C
PASTED=$(printf ' \360\237\220\233\360\237\232\200')    #  🐛🚀

# The repository with a staged file, and the data folder: the recent list
# and an active identity (the commit box commits only with one).
repo="$work/repo"
git init -q -b main "$repo"
git -C "$repo" -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m init
printf 'one\n' >"$repo/a.txt"
git -C "$repo" add a.txt
data="$work/home/.config/tovik"
mkdir -p "$data"
printf '[\n  "%s"\n]' "$repo" >"$data/repositories.json"
cat >"$data/identities-v3.json" <<'JSON'
{
  "version": 3,
  "active_id": "smoke",
  "profiles": [
    {
      "id": "smoke",
      "label": "smoke",
      "name": "Smoke Test",
      "email": "smoke@example.com"
    }
  ]
}
JSON
start_xvfb "$SCREEN_W" "$SCREEN_H"

if [ "$WM" = openbox ]; then
  HOME="$work/home" openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for wm_running || fail "openbox did not start"
elif [ -n "$WM" ]; then
  fail "unknown window manager '$WM'"
fi

HOME="$work/home" "$TOVIK" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for find_window || fail "no window named tovik appeared"
left=$(((SCREEN_W - 1440) / 2))
top=$(((SCREEN_H - 900) / 2))
expect_geometry "$left,$top 1440x900" "at start"
# With an identity active the recent list shows the repositories bound to
# it; "查看全部" shows every one.
BUTTON="srgb(178,212,252)"
wait_for pixel_is $((left + 50)) $((top + 302)) "srgb(170,204,244)" || fail "no '查看全部' button: $(pixel $((left + 50)) $((top + 302)))"
click_at $((left + 67)) $((top + 308))
# Its entry then opens the repository (the history tab, its working-tree
# row chosen); a click the program was too busy for is given again.
history_opened() { pixel_is $((left + 600)) $((top + 215)) "srgb(43,119,203)"; }
deadline=$((SECONDS + 60))
until WAIT_SECONDS=15 wait_for history_opened; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the recent entry opened no history"
  click_at $((left + 40)) $((top + 331))
done

# The file-status tab, then the commit bar's button, which opens the commit
# box (its backdrop darkens the toolbar) once a.txt shows staged.
modal_up() { pixel_is $((left + 600)) $((top + 50)) "srgb(146,146,146)"; }
no_modal() { pixel_is $((left + 600)) $((top + 50)) "srgb(240,240,240)"; }
click_at $((left + 24)) $((top + 163))
wait_for pixel_is $((left + 262)) $((top + 239)) "srgb(43,158,104)" || fail "the file-status tab did not show a.txt staged"
click_at $((left + 669)) $((top + 848))
wait_for modal_up || fail "the commit box did not open"

# The message field is clicked, and the box's close button hovered: the
# frame that draws it hovered has taken the click in, so the field is being
# edited when the keys come.
centre_x=$((left + 720))
centre_y=$((top + 450))
click_at "$centre_x" $((centre_y + 40))
wait_for pixel_is $((centre_x + 237)) $((centre_y - 129)) "$BUTTON" || fail "no close button in the commit box"
xdotool mousemove $((centre_x + 247)) $((centre_y - 119))
wait_for pixel_is_not $((centre_x + 237)) $((centre_y - 129)) "$BUTTON" || fail "the close button did not answer the pointer"

# xdotool types a character no key carries by mapping its keysym to a spare
# key for the moment, and back, which can come before the program has read
# the key: the two characters above U+FFFF (each has a keysym of its own)
# are given keys for the whole test instead.
spare=($(xmodmap -pke | awk 'NF == 3 && $1 == "keycode" { print $2 }' | tail -n 2))
[ "${#spare[@]}" = 2 ] || fail "no spare key codes: $(xmodmap -pke | tail -n 3)"
xmodmap -e "keycode ${spare[0]} = U1F600" -e "keycode ${spare[1]} = U20000"
xdotool type --delay 30 "$TYPED"
# The clipboard's owner serves the text until the display closes.
printf '%s' "$PASTED" | xclip -selection clipboard -quiet -loops 5 >"$work/xclip.log" 2>&1 &
clip_pid=$!
clipboard_set() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$PASTED" ]; }
wait_for clipboard_set || fail "xclip did not take the clipboard: $(cat "$work/xclip.log")"
xdotool key ctrl+v
sleep 1
import -window root "$work/shot.png"
cp "$work/shot.png" "smoke_window_text${suffix}.png"

# The commit button, once it has drawn itself hovered.
commit_x=$((centre_x - 178))
commit_y=$((centre_y + 118))
COMMIT_IDLE="srgb(35,112,197)"
wait_for pixel_is $((centre_x - 255)) "$commit_y" "$COMMIT_IDLE" || fail "no commit button in the commit box"
xdotool mousemove "$commit_x" "$commit_y"
wait_for pixel_is_not $((centre_x - 255)) "$commit_y" "$COMMIT_IDLE" || fail "the commit button did not answer the pointer"
xdotool click 1
committed() { [ "$(git -C "$repo" rev-list --count HEAD 2>/dev/null)" = 2 ]; }
WAIT_SECONDS=60 wait_for committed || fail "nothing was committed"

# git's record of the message (what follows the commit's header lines): the
# bytes typed and pasted, then the line end git adds.
want=$(printf '%s%s\n' "$TYPED" "$PASTED" | od -An -tx1)
got=$(git -C "$repo" cat-file commit HEAD | sed '1,/^$/d' | od -An -tx1)
[ "$got" = "$want" ] || fail "the commit message's bytes are$got, not$want"
wait_for no_modal || fail "the commit box stayed open after the commit"

click_at $((left + 1440 - 11 - 23)) $((top + 20))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik exited with $code after closing"
exit 0
