#!/usr/bin/env bash
# The diff view's frame costs of this checkout against an older commit's,
# measured in one run: the same bench/diff_view_bench.cpp is built in both
# (copied into the older worktree, never committed there) and each frame
# case's time is printed with the ratio new / old.
#
# Usage: bench/diff_view_compare.sh [OLD_WORKTREE] [FRAMES] [COMMIT]
#   OLD_WORKTREE  a git worktree of COMMIT, made when missing (default
#                 ../old-rows beside this checkout)
#   FRAMES        frames per measurement (long-line cases take a hundredth)
#   COMMIT        default e757a06, before the view drew only what is in view
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
old=${1:-$(dirname "$here")/old-rows}
frames=${2:-1000}
commit=${3:-e757a06}

if [ ! -d "$old" ]; then
    git -C "$here" worktree add --detach "$old" "$commit"
fi
cp "$here/bench/diff_view_bench.cpp" "$old/bench/diff_view_bench.cpp"
# Older commits took Dear ImGui from Debian's libimgui-dev; without it, the
# same 1.86 source this checkout compiles is compiled there too.
if [ ! -e /usr/include/imgui/imgui.h ] && grep -q 'INTERFACE /usr/include/imgui' "$old/CMakeLists.txt"; then
    src=$("$here/scripts/imgui-source.sh")
    python3 - "$old/CMakeLists.txt" "$src" <<'PY'
import sys
path, src = sys.argv[1], sys.argv[2]
text = open(path).read()
old = '''    target_include_directories(tovik_toolkit SYSTEM INTERFACE /usr/include/imgui /usr/include/stb)
    target_link_libraries(tovik_toolkit INTERFACE imgui stb PkgConfig::GLFW3 PkgConfig::X11 OpenGL::GL ${CMAKE_DL_LIBS})
'''
new = f'''    set(imgui_src "{src}")
    add_library(tovik_imgui STATIC
      ${{imgui_src}}/imgui.cpp ${{imgui_src}}/imgui_draw.cpp ${{imgui_src}}/imgui_tables.cpp
      ${{imgui_src}}/imgui_widgets.cpp ${{imgui_src}}/misc/cpp/imgui_stdlib.cpp
      ${{imgui_src}}/backends/imgui_impl_glfw.cpp ${{imgui_src}}/backends/imgui_impl_opengl3.cpp)
    target_include_directories(tovik_imgui SYSTEM PUBLIC ${{imgui_src}} ${{imgui_src}}/misc/cpp /usr/include/stb)
    target_compile_definitions(tovik_imgui PRIVATE
      IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
      IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
    target_compile_options(tovik_imgui PRIVATE -w)
    target_link_libraries(tovik_imgui PUBLIC stb PkgConfig::GLFW3 ${{CMAKE_DL_LIBS}})
    target_link_libraries(tovik_toolkit INTERFACE tovik_imgui PkgConfig::GLFW3 PkgConfig::X11 OpenGL::GL ${{CMAKE_DL_LIBS}})
'''
if old not in text:
    sys.exit("the older CMakeLists.txt has no toolkit block to adapt")
open(path, "w").write(text.replace(old, new))
PY
fi

for dir in "$old" "$here"; do
    (cd "$dir" && cmake --preset linux-ci -B build >/dev/null && cmake --build build --target tovik_diff_view_bench >/dev/null)
done

out_old=$(mktemp)
out_new=$(mktemp)
trap 'rm -f "$out_old" "$out_new"' EXIT
"$old/build/bench/tovik_diff_view_bench" "$frames" >"$out_old"
"$here/build/bench/tovik_diff_view_bench" "$frames" >"$out_new"

echo "frame cost, us per frame: $commit against $(git -C "$here" rev-parse --short HEAD) (and changes)"
printf '%-28s %12s %12s %10s\n' case old new new/old
awk -F'\t' 'NR == FNR { if ($1 == "frame") old[$2] = $3; next }
    $1 == "frame" && ($2 in old) { printf "%-28s %12.1f %12.1f %10.4f\n", $2, old[$2], $3, $3 / old[$2] }' \
    "$out_old" "$out_new"
