// The arguments come as the bytes they were given, UTF-8 on every system
// the program supports here.

#include <string>
#include <vector>

#include "cli/kelvaro_cli.hpp"

int main(int argc, char** argv) { return KelvaroCli(std::vector<std::string>(argv + 1, argv + argc)); }
