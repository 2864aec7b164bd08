// Reads value change dumps: the header's declarations (vcd_declarations.cpp), then each
// signal's values (vcd_values.cpp).
//
// The reader walks the text once, token by token (vcd_text.h), with no recursion and no
// allocation sized by a number from the file before it is checked: a vector's declared width is
// held to its bound first, and a scope's depth and a time stamp are only compared and converted.
// The text comes in pieces and is dropped once read, so memory follows what is kept (the values,
// the codes, the names, the comments), and each of those has a stated bound (capture/vcd.h) over
// which the file is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/vcd.h"
#include "vcd_parse.h"

namespace capture {

std::optional<uint64_t> Decimal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

void KeepDigits(const VcdText& text, std::size_t* digitBytes, std::size_t bytes) {
    *digitBytes += bytes;
    if (*digitBytes > kMaxVcdDigitBytes) {
        text.Fail("the file's vector values take more than " +
                  std::to_string(kMaxVcdDigitBytes >> 20) +
                  " MiB, more than a recording can hold; open a shorter recording or remove wide "
                  "vectors from the file with the tool that wrote it");
    }
}

namespace {

Recording Parse(VcdText::ReadText read, const std::string& name) {
    VcdText text(std::move(read), name);
    Recording rec;
    Declared declared;
    ReadDeclarations(text, &rec, &declared);
    ReadValues(text, &declared, &rec);
    rec.cut = text.Cut();
    if (text.Cut()) {
        rec.warning = name + " ends in a cut line (line " + std::to_string(text.CutLine()) +
                      "), as a capture that was stopped by force leaves it; what comes before it "
                      "is shown.";
    }
    if (rec.gapsLeftOut > 0) {
        rec.warning += std::string(rec.warning.empty() ? "" : " ") + name + " lists more than " +
                       std::to_string(kMaxVcdGaps) + " gaps without samples; the first " +
                       std::to_string(kMaxVcdGaps) + " are shaded, the rest (" +
                       std::to_string(rec.gapsLeftOut) + ") are not.";
    }
    return rec;
}

}  // namespace

Recording ParseRecording(std::string_view text, const std::string& name) {
    return Parse(
        [&text](char* into, std::size_t size) {
            const std::size_t n = std::min(size, text.size());
            std::memcpy(into, text.data(), n);
            text.remove_prefix(n);
            return n;
        },
        name);
}

Trace ParseVcd(std::string_view text, const std::string& name) {
    return TraceOf(ParseRecording(text, name), name);
}

Trace ReadVcd(const std::string& path) {
    return TraceOf(ReadRecording(path), path);
}

Recording ReadRecording(const std::string& path) {
    // O_NONBLOCK only so that a fifo under the name cannot hold the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw VcdError("Cannot read " + path + ": " + std::strerror(errno) + ".");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw VcdError("Cannot read " + path + ": it is not a regular file; open a VCD file.");
    }
    const auto readPiece = [fd, &path](char* into, std::size_t size) {
        while (true) {
            const ssize_t n = ::read(fd, into, size);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                throw VcdError("Cannot read " + path + ": " + std::strerror(errno) + ".");
            }
        }
    };
    try {
        Recording recording = Parse(readPiece, path);
        ::close(fd);
        return recording;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace capture
