// What the kernel shows about each parallel port beyond its base address. The files are small
// and the kernel's own, but every one is read with a bound all the same: a tree handed in by a
// test or a strange driver must not make a listing read without end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "internal.h"

namespace portio {

namespace {

// The devices folder of a port with many registered drivers is still a short list; more than
// this is no tree the kernel wrote.
constexpr std::size_t kMaxDrivers = 64;

std::string Trimmed(std::string_view text) {
    const char* const blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// The text of one file, trimmed; empty when it is missing, and a note in `unread` when it is
// too long or cannot be read.
std::string ReadSmall(const std::filesystem::path& file, ParportDetails& details) {
    std::string text;
    switch (detail::ReadBounded(file, kProcFileLimit, text)) {
        case detail::ReadResult::Read:
            return Trimmed(text);
        case detail::ReadResult::TooLong:
            details.unread.push_back(file.filename().string() + ": longer than " +
                                     std::to_string(kProcFileLimit) + " bytes");
            return {};
        case detail::ReadResult::Failed:
            details.unread.push_back(file.filename().string() + ": cannot be read");
            return {};
        case detail::ReadResult::Missing:
            break;
    }
    return {};
}

std::vector<std::string> Modes(const std::string& text) {
    std::vector<std::string> modes;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = std::min(text.find(',', start), text.size());
        if (std::string mode = Trimmed(std::string_view(text).substr(start, comma - start));
            !mode.empty()) {
            modes.push_back(std::move(mode));
        }
        start = comma + 1;
    }
    return modes;
}

// The kernel writes -1 for a port without an interrupt.
std::optional<int> Irq(const std::string& text) {
    int irq = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), irq);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || irq < 0) {
        return std::nullopt;
    }
    return irq;
}

void ReadDrivers(const std::filesystem::path& devices, ParportDetails& details) {
    std::error_code ec;
    std::filesystem::directory_iterator it(devices, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == "active" || !it->is_directory(ec)) {
            continue;
        }
        if (details.drivers.size() == kMaxDrivers) {
            details.unread.push_back("devices: more than " + std::to_string(kMaxDrivers) +
                                     " drivers; the rest are not listed");
            break;
        }
        details.drivers.push_back(std::move(name));
    }
    std::sort(details.drivers.begin(), details.drivers.end());
    details.active = ReadSmall(devices / "active", details);
    if (details.active == "none") {
        details.active.clear();
    }
}

// The kernel writes the device ID as one "KEY:value;" field a line; it reads one per device of a
// daisy chain into autoprobe0 to autoprobe3, and the port's own into autoprobe.
std::string DeviceId(const std::filesystem::path& dir, ParportDetails& details) {
    for (const char* name : {"autoprobe", "autoprobe0", "autoprobe1", "autoprobe2", "autoprobe3"}) {
        std::string text = ReadSmall(dir / name, details);
        std::string id;
        std::size_t start = 0;
        while (start < text.size()) {
            const auto newline = std::min(text.find('\n', start), text.size());
            const std::string field =
                Trimmed(std::string_view(text).substr(start, newline - start));
            // A field the kernel did not learn shows as "KEY:;" or "KEY:(null);".
            const auto colon = field.find(':');
            const std::string value = colon == std::string::npos ? field : field.substr(colon + 1);
            if (!field.empty() && value != ";" && value != "(null);" && !value.empty()) {
                id += (id.empty() ? "" : " ") + field;
            }
            start = newline + 1;
        }
        if (!id.empty()) {
            return id;
        }
    }
    return {};
}

}  // namespace

namespace detail {

ReadResult ReadBounded(const std::filesystem::path& file, std::size_t limit, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    }
    text.assign(limit + 1, '\0');
    std::size_t got = 0;
    ReadResult result = ReadResult::Read;
    while (got <= limit) {
        const ssize_t n = ::read(fd, text.data() + got, limit + 1 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result = ReadResult::Failed;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > limit) {
        result = ReadResult::TooLong;
    }
    text.resize(result == ReadResult::Read ? got : 0);
    return result;
}

}  // namespace detail

bool HasMode(const ParportDetails& details, std::string_view mode) {
    return std::find(details.modes.begin(), details.modes.end(), mode) != details.modes.end();
}

ParportDetails ReadParportDetails(const std::filesystem::path& parportDir) {
    ParportDetails details;
    details.modes = Modes(ReadSmall(parportDir / "modes", details));
    details.irq = Irq(ReadSmall(parportDir / "irq", details));
    ReadDrivers(parportDir / "devices", details);
    details.deviceId = DeviceId(parportDir, details);
    return details;
}

}  // namespace portio
