// kelvaro-icon-export: writes the window icon as PNG files for the desktop
// menu, so that the installed icons are the window's own drawing.
//   kelvaro-icon-export DIR SIZE...   writes DIR/SIZExSIZE/kelvaro.png

#include <QDir>

#include <cstdio>
#include <cstdlib>

#include "app/window_icon.hpp"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: kelvaro-icon-export DIR SIZE...\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 1 || size > 1024) {
            std::fprintf(stderr, "kelvaro-icon-export: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString dir = root + QStringLiteral("/%1x%1").arg(size);
        const QString file = dir + QStringLiteral("/kelvaro.png");
        if (!QDir().mkpath(dir) || !WindowIconImage(static_cast<int>(size)).save(file, "PNG")) {
            std::fprintf(stderr, "kelvaro-icon-export: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
