// Writes the backup file an erase with the given options would have taken of
// a simulated computer, from the memory image kelvaro-sim keeps (--memory),
// for the end-to-end restore tests.
//   kelvaro_make_backup IMAGE TYPE IDENTITY OPTIONS OUT
// OPTIONS: history, personal, profile and factory-new joined by commas.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "restore_bench.hpp"
#include "run/backup_file.hpp"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fputs("usage: kelvaro_make_backup IMAGE TYPE IDENTITY OPTIONS OUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto identity = platform::ParseHexPairs(argv[3]);
    auto computer = identity ? sim::MakeComputer(std::atoi(argv[2]), *identity) : nullptr;
    if (!computer || image.size() != computer->Memory().size()) {
        std::fprintf(stderr, "kelvaro_make_backup: %s is not a type %s memory image, or %s is no identity of one\n",
                     argv[1], argv[2], argv[3]);
        return 1;
    }
    computer->Memory() = image;
    const std::string chosen = std::string(",") + argv[4] + ",";
    const auto has = [&](const char* name) { return chosen.find(std::string(",") + name + ",") != std::string::npos; };
    const EraseOptions options{has("history"), has("personal"), has("profile"), has("factory-new")};

    const BackupFile file{"kelvaro-test", "3.3.0", std::chrono::system_clock::now(),
                          BackupFromMemory(*computer, options, BackupCut::PartByPart)};
    std::string digest, error;
    if (!WriteBackupFile(file, argv[5], digest, error)) {
        std::fprintf(stderr, "kelvaro_make_backup: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", digest.c_str());
    return 0;
}
