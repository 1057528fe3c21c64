// saver_icon -o FILE.ico [--row N]
// Draws the program's icon from the saver's own picture, the frame of coefficient-table row N
// (by default the row chosen for the icon), at the sizes Windows shows, and writes it whole or
// not at all. Errors are one line on standard error: status 1 when the file cannot be
// written, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/coefficients.h"
#include "platform/files/output_file.h"
#include "tools/saver_icon/ico_file.h"
#include "tools/saver_icon/icon_picture.h"

namespace {

int Usage(const std::string& why) {
    std::fprintf(stderr, "saver_icon: %s\nusage: saver_icon -o FILE.ico [--row N]\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    int row = kIconRow;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "-o" && hasValue) {
            output = argv[++i];
        } else if (argument == "--row" && hasValue) {
            const std::string value = argv[++i];
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || number < 0 || number >= kSetCount)
                return Usage("--row takes a table row, 0 to " + std::to_string(kSetCount - 1) +
                             ", not '" + value + "'");
            row = static_cast<int>(number);
        } else {
            return Usage("unexpected argument '" + argument + "'");
        }
    }
    if (output.empty()) return Usage("-o FILE.ico is needed");

    std::vector<IconImage> images;
    for (int size : kIconSizes)
        images.push_back({size, DrawIconPicture(kCoefficientSets[row], size)});
    std::string bytes, error;
    if (!EncodeIcon(images, bytes, error) || !files::WriteWholeFile(output, bytes, error)) {
        std::fprintf(stderr, "saver_icon: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
