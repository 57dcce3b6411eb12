/*
 * Prints the program's name and full version, then exits successfully.
 */
#include <cstdio>

#include "core/version.h"

int main() {
    std::printf("Morvath %s\n", mv::version_full().c_str());
    return 0;
}
