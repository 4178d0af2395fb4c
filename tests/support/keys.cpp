/*
 * Makes a key file by writing one block of whole patterns over and over, the last write cut to the
 * keys left.
 */
#include "tests/support/keys.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tarvosian::test_support {

std::string write_key_file(std::string_view pattern, long count) {
    char path[] = "/tmp/tarvosian-keys-XXXXXX";
    const int fd = ::mkstemp(path);
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (file == nullptr || pattern.empty()) throw std::runtime_error("cannot write a key file");
    // Whole patterns only, so that blocks written back to back keep the pattern unbroken; an empty
    // pattern would never fill one.
    std::string block;
    while (block.size() < (1u << 20)) block += pattern;
    for (long left = count; left > 0; left -= static_cast<long>(block.size())) {
        (void)std::fwrite(block.data(), 1,
                          static_cast<std::size_t>(std::min<long>(left, static_cast<long>(block.size()))), file);
    }
    (void)std::fclose(file);
    return path;
}

}  // namespace tarvosian::test_support
