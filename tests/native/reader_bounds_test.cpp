// Loads read documents straight from a read-only mapping of the file, which
// ends where the file ends: the reader must never look past its text. Each
// text here is placed so that its last byte is the last of a page and the
// next page is inaccessible; a read past the end faults at once.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "persistence/document_reader.hpp"

namespace {

// A document with every kind of value and escape the reader meets.
constexpr std::string_view kDocument =
    R"({"graph":{"adj":{"a\u00e9\"\\\n":{"b":{"created_at":18446744073709551615,)"
    R"("decay_resistance":1.5e-3,"is_landmark":true,"last_strengthened":0,)"
    R"("latency_tier":3,"project_id":"p\ud83d\ude00","retrieval_count":4294967295,)"
    R"("salience":-0.0,"useful_count":7,"weight":0.699999988079071}},"c":{}}},)"
    R"("version":2}  )";

constexpr std::string_view kOthers[] = {
    R"({"adj":{"a":{"b":[0.5,1,1.0,"p",7]}}})",
    R"({"adj":{"a":{"b":{"weight":1e39,"weight":2}}}})",  // repeated: the tree reader
    "123456789012345678901234567890",
    "-0.0e+00",
    "1e",
    "tru",
    "nul",
    "\"\\u12",
    "[[[[[[[[",
    "{\"a\":",
};

}  // namespace

int main() {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* region =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED ||
        ::mprotect(static_cast<char*>(region) + page, page, PROT_NONE) != 0) {
        std::perror("mmap");
        return 1;
    }
    char* const end = static_cast<char*>(region) + page;

    std::vector<std::string_view> texts(std::begin(kOthers), std::end(kOthers));
    for (std::size_t length = 0; length <= kDocument.size(); ++length)
        texts.push_back(kDocument.substr(0, length));  // every place a file can end

    std::size_t loaded = 0;
    for (const std::string_view text : texts) {
        char* const start = end - text.size();
        std::memcpy(start, text.data(), text.size());
        const cortexa::ReadResult result = cortexa::read_document({start, text.size()});
        if (result.store) ++loaded;
        if (text == kDocument && (!result.store || result.store->entry_count() != 1)) {
            std::fprintf(stderr, "the whole document did not load\n");
            return 1;
        }
    }
    std::printf("%zu texts read at the end of a page, %zu loaded\n", texts.size(), loaded);
    ::munmap(region, 2 * page);
    return 0;
}
