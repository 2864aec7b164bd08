#include <algorithm>
#include <charconv>
#include <system_error>

#include "internal.h"

namespace portio {

namespace {

// N of "parportN", or -1 for any other directory name (the tree also holds "default").
long ParportNumber(const std::string& name) {
    const std::string prefix = "parport";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    long n = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, n);
    return (ec == std::errc() && end == last) ? n : -1;
}

// The first number of base-addr; the kernel writes the base and, after a tab, the ECP base.
bool ReadBase(const std::filesystem::path& file, uint16_t& base) {
    std::string line;
    if (detail::ReadBounded(file, kProcFileLimit, line) != detail::ReadResult::Read) {
        return false;
    }
    line = line.substr(0, line.find('\n'));
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return false;
    }
    unsigned long value = 0;
    const char* begin = line.data() + first;
    const char* end = line.data() + line.size();
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || (stop != end && *stop != ' ' && *stop != '\t')) {
        return false;
    }
    // All three registers must be ports; a base beyond that is no port we could serve.
    if (value > detail::kPortSpace - 3) {
        return false;
    }
    base = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

std::vector<ParallelPort> ListParallelPorts(const std::filesystem::path& parportRoot) {
    std::vector<std::pair<long, ParallelPort>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(parportRoot, ec);
    if (ec) {
        return {};
    }
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long n = ParportNumber(name);
        uint16_t base = 0;
        if (n >= 0 && ReadBase(it->path() / "base-addr", base)) {
            found.emplace_back(n, ParallelPort{name, base});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ParallelPort> ports;
    ports.reserve(found.size());
    for (auto& entry : found) {
        ports.push_back(std::move(entry.second));
    }
    return ports;
}

std::vector<ParallelPort> ListParallelPorts() {
    return ListParallelPorts(SystemPaths{}.parportRoot);
}

}  // namespace portio
