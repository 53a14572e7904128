// Writes the manual's language bridge the way the editor does when the help
// menu opens the manual, and prints the path the shell would be given.

#include "ui/offline_manual.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: manual_bridge_writer MANUAL CODE SETTINGS_FOLDER\n");
        return 2;
    }
    const std::filesystem::path opened =
        tarvinole::ui::makeManualBridge(std::filesystem::path(argv[1]), argv[2], std::filesystem::path(argv[3]));
    if (opened.empty())
        return 1;
    std::printf("%s\n", opened.string().c_str());
    return 0;
}
