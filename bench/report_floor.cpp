// The floor of wxorvalis-report: a record read and every line parsed, and nothing else,
// by simdjson's DOM parser (the report's reader) or by nlohmann-json (the one the server
// writes with), so that the report's time is seen beside what reading alone costs.
//
//   report_floor RECORD simdjson|nlohmann   prints the lines parsed and the seconds taken
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: report_floor RECORD simdjson|nlohmann\n");
        return 2;
    }
    const bool simd = std::strcmp(argv[2], "simdjson") == 0;
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0)
    {
        std::perror(argv[1]);
        return 1;
    }
    constexpr std::size_t kRead = 1 << 20;
    std::vector<char> buffer(2 * kRead + simdjson::SIMDJSON_PADDING);
    simdjson::dom::parser parser;
    std::size_t size = 0;
    unsigned long long lines = 0;
    unsigned long long frames = 0;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer.data() + size, kRead);
        if (n <= 0)
            break;
        size += static_cast<std::size_t>(n);
        const char* start = buffer.data();
        const char* end = start + size;
        while (const char* newline = static_cast<const char*>(std::memchr(start, '\n', end - start)))
        {
            const std::size_t length = newline - start;
            if (simd)
            {
                simdjson::dom::element line;
                if (!parser.parse(start, length, false).get(line))
                    frames += uint64_t(line["frame"].get_uint64().value_unsafe());
            }
            else
            {
                const auto line = nlohmann::json::parse(start, newline, nullptr, false);
                if (!line.is_discarded())
                    frames += line.value("frame", 0ULL);
            }
            ++lines;
            start = newline + 1;
        }
        size = end - start;
        std::memmove(buffer.data(), start, size);
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu %.3f %llu\n", lines, seconds, frames);
    return 0;
}
