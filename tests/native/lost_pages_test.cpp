// A mapped document that another program cuts while it is read: the pages it
// lost read as zeros and are reported, where the process would die of
// SIGBUS; a SIGBUS that is not about a watched mapping still reaches the
// handler that was there before, which is put back once no load maps a file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "persistence/document_reader.hpp"
#include "persistence/files/file_text.hpp"

namespace {

volatile std::sig_atomic_t foreign_signals = 0;

void count_foreign(int) { foreign_signals = foreign_signals + 1; }

int failures = 0;

void expect(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
}

// A document of `edges` entries under one concept: several pages of text.
std::string document(int edges) {
    std::string text = R"({"graph":{"adj":{"a":{)";
    for (int i = 0; i < edges; ++i) {
        if (i != 0) text += ',';
        text += "\"n" + std::to_string(i) +
                R"(":{"created_at":0,"decay_resistance":1.0,"is_landmark":false,)"
                R"("last_strengthened":0,"latency_tier":0,"project_id":"p","retrieval_count":0,)"
                R"("salience":1.0,"useful_count":0,"weight":0.5})";
    }
    return text + R"(}}},"version":2})";
}

bool current_handler_is(void (*handler)(int)) {
    struct sigaction now {};
    return ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
           now.sa_handler == handler;
}

}  // namespace

int main() {
    struct sigaction counting {};
    counting.sa_handler = count_foreign;
    sigemptyset(&counting.sa_mask);
    if (::sigaction(SIGBUS, &counting, nullptr) != 0) return 1;

    char path[] = "/tmp/cortexa-lost-pages-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    const std::string text = document(2000);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        text.size() < 8 * page)
        return 1;

    {
        cortexa::AlwaysResume retry;
        cortexa::FileText whole;
        expect(whole.take(fd, retry) == 0, "the file maps");
        const cortexa::ReadResult intact = cortexa::read_document(whole.view(), whole.passed());
        expect(intact.store && intact.store->entry_count() == 2000, "the intact file loads");
        expect(!whole.lost_pages(), "an intact file loses no page");

        cortexa::FileText cut;
        expect(cut.take(fd, retry) == 0, "the file maps again");
        // Another program cuts the file to three pages and a half.
        expect(::ftruncate(fd, static_cast<off_t>(3 * page + page / 2)) == 0, "truncate");
        const cortexa::ReadResult read = cortexa::read_document(cut.view(), cut.passed());
        expect(!read.store, "a cut text is not taken for a document");
        expect(cut.lost_pages(), "the lost pages are reported");
        expect(!whole.lost_pages(), "only the mapping that met the loss reports it");
        expect(cut.view()[3 * page] == text[3 * page], "the pages the file kept read as before");
        expect(cut.view()[4 * page] == 0 && cut.view().back() == 0, "the lost pages read zeros");

        // A SIGBUS sent to the process, while a mapping is watched, goes on
        // to the handler that was there before.
        expect(::raise(SIGBUS) == 0 && foreign_signals == 1, "a foreign SIGBUS is handed on");
    }
    expect(current_handler_is(count_foreign), "the previous handler is back");
    expect(::raise(SIGBUS) == 0 && foreign_signals == 2, "and receives what comes after");

    ::close(fd);
    ::unlink(path);
    if (failures != 0) return 1;
    std::printf("lost pages read as zeros and reported; other SIGBUS handed on\n");
    return 0;
}
