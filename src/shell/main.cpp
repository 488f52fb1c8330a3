// Program entry: the window, or the windowless credential-helper mode.
#include <cstdio>

int main(int, char**) {
    std::fputs("tovik: the window is not built yet.\n", stderr);
    return 1;
}
