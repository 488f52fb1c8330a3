# The git flow of the window under wine, sourced by window_wine.sh after its
# first run has closed: a second start of tovik.exe, driven only by input
# events against the Windows git on wine's PATH, opens a repository by typing
# its Windows path into the system's folder dialog, stages its new file,
# commits it through the commit box with a message holding characters above
# U+FFFF (posted as the system posts typed text: surrogate pairs, a message
# a half), sees the commit in the history tab,
# creates a branch on the server through the remote branch's dialog, closes
# the new branch's delete dialog with Escape and pushes the commit to that
# branch and to main. Every result is read back with the Linux git from the
# folders themselves. The history tab is kept as
# smoke_window_wine_history.png and the screen after the push as
# smoke_window_wine_pushed.png.
#
# Positions count from the window's top-left corner; the window starts
# 1440x900 and centred. The title bar is 38 high, the side panel 220 wide;
# the rest follows from the views' layout constants (rows of 22 in the file
# lists and 21 in the history table) at the toolkit's default spacing.

# The repository: one committed file, already on its server (a bare
# repository, written as origin in the form the Windows git takes: Z:/…
# with forward slashes), and a new file beside it. Spaces in both folders
# stand for a user's folder names.
flow="$work/git flow"
mkdir -p "$flow"
repo="$flow/smoke repo"
bare="$flow/origin repo.git"
git init -q --bare -b main "$bare"
git init -q -b main "$repo"
git -C "$repo" config user.name "Fixture"
git -C "$repo" config user.email "fixture@example.com"
printf 'one\n' >"$repo/a.txt"
git -C "$repo" add a.txt
git -C "$repo" commit -q -m "First"
git -C "$repo" remote add origin "$bare"
git -C "$repo" push -q -u origin main
git -C "$repo" remote set-url origin "Z:$bare"
first=$(git -C "$repo" rev-parse HEAD)
printf 'two\nlines\n' >"$repo/b.txt"
windows_repo="Z:${repo//\//\\}"

# An active identity to commit as (the commit box refuses to commit without
# one): the identity store in the data folder, which the first run located
# (its font atlas sits in the Local twin of the Roaming folder).
atlas=$(find "$PREFIX/drive_c/users" -name 'font-atlas-*.bin' | head -n1)
[ -n "$atlas" ] || fail "the first run left no font atlas to find the data folder by"
data=$(dirname "$(dirname "$(dirname "$atlas")")")/Roaming/tovik
mkdir -p "$data"
rm -f "$data/repositories.json" "$data/preferences.json"
cat >"$data/identities-v3.json" <<'EOF'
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
EOF

flow_started=$(date +%s%N)
# What each step took, for whoever reads the log of a slow run.
step_done() { echo "git flow: $1 after $((($(date +%s%N) - flow_started) / 1000000)) ms"; }
"$WINE" "$TOVIK" >"$work/app.log" 2>&1 </dev/null &
app_pid=$!
wait_for find_window || fail "no window named tovik appeared for the git flow"
left=$(((SCREEN_W - 1440) / 2))
top=$(((SCREEN_H - 900) / 2))
expect_geometry "$left,$top 1440x900" "at the second start"
wait_for title_drawn || fail "the second start drew no title bar"

# The toolbar's background, which a modal window's backdrop darkens.
modal_up() { pixel_is $((left + 600)) $((top + 50)) "srgb(146,146,146)"; }
no_modal() { pixel_is $((left + 600)) $((top + 50)) "srgb(240,240,240)"; }
# The toolbar's push icon in its colour, not greyed: no git job runs.
push_enabled() { pixel_is $((left + 170)) $((top + 84)) "srgb(38,111,202)"; }
# A button's fill, neither hovered nor held.
BUTTON="srgb(178,212,252)"
# The new file's icon: green, at the left of its row.
FILE_ICON="srgb(43,158,104)"
file_row_shown() { pixel_is $((left + 262)) "$1" "$FILE_ICON"; }
# Points the pointer at the button at X,Y and waits until it has drawn
# itself hovered: the pixel at SX,SY, IDLE before, changes colour. That
# frame has read the clicks before the move too, so a field clicked before
# it is being edited when the keys typed after it come.
hover_button() {
  local x=$1 y=$2 sx=$3 sy=$4 idle=$5
  wait_for pixel_is "$sx" "$sy" "$idle" || fail "no button ready at $x,$y: $(pixel "$sx" "$sy") at $sx,$sy"
  xdotool mousemove "$x" "$y"
  wait_for pixel_is_not "$sx" "$sy" "$idle" || fail "the button at $x,$y did not answer the pointer"
}
# Types TEXT into the field being edited, quicker than frames come: the
# program hands typed keys to the toolkit a few a frame, and a click that
# follows at once must still come after the whole text (the results read
# back check that no character was lost).
type_text() {
  xdotool type --delay 10 "$1"
}
# A git job of the program under wine runs several git processes at about
# half a CPU-second each, and a busy two-core machine stretches that: a
# result read back with the Linux git gets two minutes.
wait_for_git() { WAIT_SECONDS=120 wait_for "$@"; }
click_when_hovered() {
  hover_button "$@"
  xdotool click 1
}
git_says() {
  local want=$1
  shift
  [ "$(git "$@" 2>/dev/null)" = "$want" ]
}

# Background fetches are switched off first, with the toolbar's "自动获取"
# box: the server-side branch jobs refuse to start while one runs, and one
# would start at the repository's opening and again after each of them.
click_at $((left + 1384)) $((top + 87))
auto_fetch_off() { grep -q '"autoFetch": false' "$data/preferences.json" 2>/dev/null; }
wait_for auto_fetch_off || fail "'自动获取' was not switched off: $(cat "$data/preferences.json" 2>&1)"

# 1. "打开仓库" opens the system's folder dialog (wine has one), whose name
# field takes the typed path; Enter chooses the folder.
click_at $((left + 28)) $((top + 50))
folder_dialog() { xdotool search --onlyvisible --name '^选择 Git 仓库$' >/dev/null 2>&1; }
wait_for folder_dialog || fail "'打开仓库' opened no folder dialog"
xdotool type --delay 10 "$windows_repo"
xdotool key Return
folder_dialog_gone() { ! folder_dialog; }
wait_for folder_dialog_gone || fail "the folder dialog stayed open after Enter"
# The history tab comes first; its working-tree list, below the table,
# shows the new file.
wait_for file_row_shown $((top + 767)) || fail "the repository $windows_repo did not open with b.txt unstaged"

step_done "opened"

# 2. The file-status tab, and the stage button at the right end of the
# unstaged file's row.
click_at $((left + 24)) $((top + 163))
wait_for file_row_shown $((top + 559)) || fail "the file-status tab did not show b.txt unstaged"
click_at $((left + 684)) $((top + 560))
wait_for_git git_says "b.txt" -C "$repo" diff --cached --name-only || fail "b.txt was not staged"
wait_for file_row_shown $((top + 239)) || fail "the staged list did not show b.txt"

step_done "staged"

# 3. The commit bar's button opens the commit box in the window's middle;
# the message goes into its editor and its commit button commits. The
# message holds two characters above U+FFFF, which Windows hands over as
# surrogate pairs, one WM_CHAR a half: post_chars.exe posts them so, and
# git's record of the message must hold them byte for byte. Written as
# bytes so that nothing on the way can change them: "… A😀B𠀀C".
MESSAGE=$(printf 'Add b from the window A\360\237\230\200B\360\240\200\200C')
centre_x=$((left + 720))
centre_y=$((top + 450))
click_at $((left + 669)) $((top + 848))
wait_for modal_up || fail "the commit box did not open"
# The field is clicked, then the box's close button hovered before typing.
click_at "$centre_x" $((centre_y + 40))
hover_button $((centre_x + 247)) $((centre_y - 119)) $((centre_x + 237)) $((centre_y - 129)) "$BUTTON"
printf '%s' "$MESSAGE" | "$WINE" "$POST_CHARS" tovik >"$work/post_chars.log" 2>&1 ||
  fail "post_chars.exe could not type the message: $(cat "$work/post_chars.log")"
click_when_hovered $((centre_x - 178)) $((centre_y + 118)) $((centre_x - 255)) $((centre_y + 118)) "srgb(35,112,197)"
committed() { ! git_says "$first" -C "$repo" rev-parse HEAD; }
wait_for_git committed || fail "nothing was committed"
# What follows the commit's header lines: the message, then the line end
# git adds.
want=$(printf '%s\n' "$MESSAGE" | od -An -tx1)
got=$(git -C "$repo" cat-file commit HEAD | sed '1,/^$/d' | od -An -tx1)
[ "$got" = "$want" ] || fail "the commit message's bytes are$got, not$want"
[ "$(git -C "$repo" log -1 --format='%an <%ae>')" = "Smoke Test <smoke@example.com>" ] ||
  fail "the commit's author is $(git -C "$repo" log -1 --format='%an <%ae>'), not the active identity"
# The file went in byte for byte: no line-end conversion on the way.
[ "$(git -C "$repo" rev-parse HEAD:b.txt)" = "$(git -C "$repo" hash-object b.txt)" ] ||
  fail "the committed b.txt differs from the file: $(git -C "$repo" cat-file -p HEAD:b.txt | od -c | head -n3)"
# Read without refreshing the index: a lock taken here would fail the
# program's own git calls that run meanwhile.
left_over=$(git -C "$repo" --no-optional-locks status --porcelain)
[ -z "$left_over" ] || fail "the commit left changes: $left_over"
wait_for no_modal || fail "the commit box stayed open after the commit"
commit=$(git -C "$repo" rev-parse HEAD)

step_done "committed"

# 4. The history tab: the new commit's row under the working-tree row, with
# the pink "未推送" mark, and the first commit's graph node a row below.
click_at $((left + 24)) $((top + 178))
UNPUSHED="srgb(255,219,222)"
history_drawn() {
  pixel_is $((left + 320)) $((top + 237)) "$UNPUSHED" && pixel_of_shot $((left + 244)) $((top + 257)) |
    grep -qx "srgb(43,119,203)"
}
wait_for history_drawn || fail "the history tab did not show the unpushed commit above the first one"
cp "$work/shot.png" smoke_window_wine_history.png

step_done "history shown"

# 5. A branch on the server, from the remote branch's menu in the side
# panel: its dialog takes the name, its button creates the branch.
wait_for push_enabled || fail "a git job still ran after the commit"
xdotool mousemove $((left + 47)) $((top + 373))
sleep 0.3
xdotool click 3
# The menu opens at the pointer, white over the side panel.
menu_open() { pixel_is $((left + 200)) $((top + 380)) "srgb(255,255,255)"; }
wait_for menu_open || fail "the remote branch's menu did not open"
click_at $((left + 70)) $((top + 417))
wait_for modal_up || fail "the create-remote-branch dialog did not open"
# The name field is clicked, then "取消" hovered before typing.
click_at $((centre_x - 1)) $((centre_y + 18))
hover_button $((centre_x - 230)) $((centre_y + 65)) $((centre_x - 238)) $((centre_y + 60)) "$BUTTON"
type_text "smoke-branch"
click_when_hovered $((centre_x - 183)) $((centre_y + 65)) $((centre_x - 210)) $((centre_y + 60)) "$BUTTON"
wait_for_git git_says "$first" --git-dir="$bare" rev-parse -q --verify refs/heads/smoke-branch ||
  fail "the server got no branch smoke-branch: $(git --git-dir="$bare" for-each-ref)"
wait_for no_modal || fail "the create-remote-branch dialog stayed open"

step_done "branch created"

# 6. Escape closes the delete dialog of the new remote branch, opened from
# its menu (the row below origin/main once the job's refresh listed it), and
# deletes nothing.
wait_for push_enabled || fail "a git job still ran after the branch was created"
SIDE_PANEL="srgb(240,240,240)"
hover_button $((left + 47)) $((top + 388)) $((left + 180)) $((top + 388)) "$SIDE_PANEL"
xdotool click 3
wait_for pixel_is $((left + 200)) $((top + 395)) "srgb(255,255,255)" ||
  fail "the menu of origin/smoke-branch did not open"
click_at $((left + 70)) $((top + 466))
# Its confirm button, disabled until the box is ticked, in the delete colour.
delete_dialog_up() { modal_up && pixel_is $((centre_x - 200)) $((centre_y + 43)) "srgb(207,130,126)"; }
wait_for delete_dialog_up || fail "the delete-branch dialog did not open"
xdotool key Escape
wait_for no_modal || fail "Escape did not close the delete-branch dialog"
git_says "$first" --git-dir="$bare" rev-parse -q --verify refs/heads/smoke-branch ||
  fail "the server lost smoke-branch: $(git --git-dir="$bare" for-each-ref)"

step_done "delete dialog closed by Escape"

# 7. The toolbar's push button (greyed while anything runs): its dialog
# lists both remote branches with main ticked; smoke-branch is ticked too,
# and the push is confirmed in the dialog's second step.
wait_for push_enabled || fail "the push button stayed greyed"
click_at $((left + 170)) $((top + 95))
wait_for modal_up || fail "the push button opened no dialog"
# The targets' tick boxes, one a row of 24 below the other.
TICK="srgb(66,150,250)"
wait_for pixel_is $((centre_x - 349)) $((centre_y - 30)) "$TICK" || fail "the push dialog did not list main ticked"
pixel_is_not $((centre_x - 349)) $((centre_y - 6)) "$TICK" || fail "the push dialog ticked smoke-branch unasked"
click_at $((centre_x - 351)) $((centre_y - 6))
wait_for pixel_is $((centre_x - 349)) $((centre_y - 6)) "$TICK" || fail "smoke-branch could not be ticked"
click_at $((centre_x - 294)) $((centre_y + 82))
confirm_shown() { pixel_is $((centre_x - 290)) $((centre_y + 35)) "$BUTTON"; }
wait_for confirm_shown || fail "the push asked for no confirmation"
click_at $((centre_x - 290)) $((centre_y + 35))
server_has_commit() {
  git_says "$commit" --git-dir="$bare" rev-parse refs/heads/main &&
    git_says "$commit" --git-dir="$bare" rev-parse refs/heads/smoke-branch
}
wait_for_git server_has_commit || fail "the server did not get the commit: $(git --git-dir="$bare" for-each-ref)"
# The history then shows the commit as pushed: branch labels in their
# light blue where its pink mark was.
pushed_drawn() { no_modal && pixel_is $((left + 320)) $((top + 237)) "srgb(210,230,249)"; }
wait_for pushed_drawn || fail "the history still showed the commit as unpushed"
cp "$work/shot.png" smoke_window_wine_pushed.png
step_done "pushed"

click_at $((left + 1440 - 11 - 23)) $((top + 20))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik.exe exited with $code after the git flow"
