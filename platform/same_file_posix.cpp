#include "platform/same_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

std::filesystem::path Resolved(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute : resolved;
}

} // namespace

bool SameFile(const std::string& utf8A, const std::string& utf8B)
{
    struct stat a {}, b {};
    if (::stat(utf8A.c_str(), &a) == 0 && ::stat(utf8B.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return Resolved(utf8A) == Resolved(utf8B);
}

} // namespace platform
