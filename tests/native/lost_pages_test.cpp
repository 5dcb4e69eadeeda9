// A mapped document that another program cuts while it is read: the pages it
// lost read as zeros and are reported, where the process would die of
// SIGBUS; a SIGBUS that is not about a watched mapping still reaches the
// handler that was there before, which is put back once no load maps a file.
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "checks.hpp"
#include "persistence/document_reader.hpp"
#include "persistence/files/file_text.hpp"

namespace {

volatile std::sig_atomic_t foreign_signals = 0;

void count_foreign(int) { foreign_signals = foreign_signals + 1; }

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
        CHECK(whole.take(fd, retry) == 0);
        const cortexa::ReadResult intact = cortexa::read_document(whole.view(), whole.passed());
        CHECK(intact.store && intact.store->entry_count() == 2000);
        CHECK(!whole.lost_pages());

        cortexa::FileText cut;
        CHECK(cut.take(fd, retry) == 0);
        // Another program cuts the file to three pages and a half.
        CHECK(::ftruncate(fd, static_cast<off_t>(3 * page + page / 2)) == 0);
        const cortexa::ReadResult read = cortexa::read_document(cut.view(), cut.passed());
        // The cut text is not taken for a document, and the loss is reported
        // by the mapping that met it only.
        CHECK(!read.store);
        CHECK(cut.lost_pages());
        CHECK(!whole.lost_pages());
        // The pages the file kept read as before, the lost ones as zeros.
        CHECK(cut.view()[3 * page] == text[3 * page]);
        CHECK(cut.view()[4 * page] == 0 && cut.view().back() == 0);

        // A SIGBUS sent to the process, while a mapping is watched, goes on
        // to the handler that was there before.
        CHECK(::raise(SIGBUS) == 0 && foreign_signals == 1);
    }
    // That handler is back, and receives what comes after.
    CHECK(current_handler_is(count_foreign));
    CHECK(::raise(SIGBUS) == 0 && foreign_signals == 2);

    ::close(fd);
    ::unlink(path);
    return cortexa::testing::finish("lost pages test");
}
