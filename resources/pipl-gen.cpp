// quorallix-pipl OUTPUT: writes the effect's registration resource to OUTPUT.
// The build runs it to produce the file the Windows resource script embeds.
#include "resources/Registration.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "quorallix-pipl");
        return 2;
    }
    const char* path = argv[1];
    try {
        const std::vector<uint8_t> bytes = quorallix::registrationResource();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "quorallix-pipl: cannot write %s\n", path);
            std::remove(path); // no half-written file for the next build step to pick up
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorallix-pipl: %s\n", e.what());
        return 1;
    }
    return 0;
}
