// Saving a document to its file and loading one from it, through a temporary and a rename.
#include "persistence/files/document_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "persistence/document_writer.hpp"
#include "persistence/files/document_start.hpp"
#include "persistence/files/file_names.hpp"
#include "persistence/files/file_text.hpp"
#include "persistence/files/temporary_files.hpp"

namespace cortexa {
namespace {

// Pieces handed to the file: far above the 8 KiB of a typical buffer, so a
// large document reaches the disk in few system calls.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

FileError failed(FileFailure failure, int error) {
    if (error == 0) return {};
    if (error == sys::kCancelled) return {FileFailure::cancelled, 0};
    return {failure, error};
}

// Gives a new file the permission bits and owner of the file it replaces.
bool copy_identity(int fd, const struct stat& old) noexcept {
    // Owner first: a change of owner clears set-user-ID and set-group-ID bits.
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    const bool same_owner = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    if (!same_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

void sync_directory_of(const std::string& path) noexcept {
    // Makes the rename itself durable; a file system that cannot sync a
    // directory has still renamed, so failure here is not a failed save.
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The file that writing to `path` would change: `path` itself, or the file a
// symbolic link leads to. Returns false when it cannot be told (a dangling
// link, a path that cannot be examined): then only writing in place is safe.
bool resolve_target(const std::string& path, std::string& target, struct stat& old, bool& exists) {
    exists = false;
    // A path that names no file inside a directory ("", "dir/", "..") leaves
    // no place for a file beside it; opening it reports what is wrong.
    const std::string base = base_name_of(path);
    if (base.empty() || base == "." || base == "..") return false;
    if (::lstat(path.c_str(), &old) != 0) {
        target = path;
        return errno == ENOENT;  // a new file
    }
    target = path;
    if (S_ISLNK(old.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (!resolved || ::stat(resolved.get(), &old) != 0) return false;
        target = resolved.get();
    }
    exists = true;
    return true;
}

// Other programs do not wait for a load's lock: a text that was truncated
// (its lost pages read as zeros) or rewritten while it was read may be a mix
// of two documents, so it is refused. A page lost from a file of unchanged
// size and time could not be read from the disk.
FileError check_unchanged(int fd, const struct stat& before, bool lost_pages) {
    struct stat after;
    if (::fstat(fd, &after) != 0) return {FileFailure::read, errno};
    if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return {FileFailure::changed, 0};
    if (lost_pages) return {FileFailure::read, EIO};
    return {};
}

}  // namespace

// Keeps a short document in memory; past kKeptInMemory, opens the
// destination and writes to it, or only counts when the destination is to be
// overwritten in place and needs its length first.
class DocumentSave::Sink final : public DocumentSink {
public:
    explicit Sink(DocumentSave& save) noexcept : save_(save) {}

    bool take(std::string_view piece) override {
        switch (save_.stage_) {
            case Stage::printing:
                if (save_.keep_whole_ || save_.text_->size() + piece.size() <= kKeptInMemory) {
                    save_.text_->append(piece);
                    return true;
                }
                return spill(piece);
            case Stage::counting: save_.length_ += piece.size(); return true;
            case Stage::writing: return keep(save_.write_piece(piece));
            case Stage::in_memory:
            case Stage::written: break;
        }
        return true;
    }

    FileError error() const noexcept { return error_; }

private:
    bool spill(std::string_view piece) {
        if (!keep(save_.open_destination())) return false;
        const std::size_t kept = save_.text_->size();
        if (save_.regular_in_place_) {
            save_.length_ = kept + piece.size();
            save_.text_.reset();
            save_.stage_ = Stage::counting;
            return true;
        }
        save_.stage_ = Stage::writing;
        if (!keep(save_.write_piece(save_.text_->view()))) return false;
        save_.text_.reset();
        return keep(save_.write_piece(piece));
    }

    bool keep(FileError error) {
        error_ = error;
        return !error_;
    }

    DocumentSave& save_;
    FileError error_;
};

DocumentSave::DocumentSave(std::string_view path, Interruptions& interruptions)
    : path_(path), interruptions_(interruptions) {}

DocumentSave::~DocumentSave() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

FileError DocumentSave::print(const AdjacencyStore& adj) {
    if (path_.find('\0') != std::string::npos) return {FileFailure::invalid_path, EINVAL};
    text_ = std::make_unique<TextBuffer>();
    // Writing to a pipe or a device may wait for ever (a FIFO until a reader
    // comes), so there every byte is written by finish(), which waits
    // without the interpreter lock: the whole text is kept in memory.
    struct stat info;
    keep_whole_ = ::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    Sink sink(*this);
    if (!write_document(adj, sink, kWritePiece)) return sink.error();
    switch (stage_) {
        case Stage::printing: stage_ = Stage::in_memory; return {};
        case Stage::writing: return {};
        case Stage::counting: {
            // The whole length is known now: print again, into the file.
            if (const FileError error = prepare_in_place(length_)) return error;
            stage_ = Stage::writing;
            if (!write_document(adj, sink, kWritePiece)) return sink.error();
            return end_in_place();
        }
        case Stage::in_memory:
        case Stage::written: break;
    }
    return {};
}

FileError DocumentSave::finish() {
    if (stage_ == Stage::in_memory) {
        if (const FileError error = open_destination()) return error;
        const std::string_view text = text_->view();
        length_ = text.size();
        if (regular_in_place_) {
            if (const FileError error = prepare_in_place(text.size())) return error;
        }
        stage_ = Stage::writing;
        if (const FileError error = write_piece(text)) return error;
        text_.reset();
        if (const FileError error = end_in_place()) return error;
    }
    return complete();
}

// Decides how the document reaches the path and opens what it is written to.
FileError DocumentSave::open_destination() {
    std::string target;
    if (!resolve_target(path_, target, old_, old_exists_) ||
        (old_exists_ && !S_ISREG(old_.st_mode)))
        return open_in_place(path_);
    if (old_exists_) {
        // A file that may not be written must not be replaced either: this
        // open fails exactly as writing it in place would.
        sys::Descriptor probe;
        if (const int error = sys::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0, probe,
                                        interruptions_))
            return failed(FileFailure::open, error);
        probe.close();
        // Other hard links would keep the old content after a rename.
        if (old_.st_nlink > 1) return open_in_place(target);
    }
    // The temporaries of saves that died would otherwise stay for ever, and
    // on a disk they filled this save might not fit.
    remove_dead_temporaries(target);
    const int created = create_temporary(target, file_, temporary_, interruptions_);
    if (created == sys::kCancelled) return failed(FileFailure::write, created);
    if (created == 0 && (!old_exists_ || copy_identity(file_.get(), old_))) {
        target_ = std::move(target);
        way_ = Way::replace;
        return {};
    }
    if (created == 0) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        file_.close();
    }
    return open_in_place(target);
}

FileError DocumentSave::open_in_place(const std::string& path) {
    way_ = Way::in_place;
    target_ = path;
    // Opening to create, Linux reports a trailing slash after a file that is
    // not a directory as EISDIR; what is wrong is that it is not one.
    struct stat info;
    if (path.ends_with('/') && ::stat(path.c_str(), &info) != 0 && errno == ENOTDIR)
        return {FileFailure::open, ENOTDIR};
    if (const int error =
            sys::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666, file_, interruptions_))
        return failed(FileFailure::open, error);
    regular_in_place_ = ::fstat(file_.get(), &info) == 0 && S_ISREG(info.st_mode);
    return {};
}

// Locks a regular file written in place against loads of this module (which
// map it and must not see it cut), then reserves room for `length` bytes
// while its old text is still whole.
FileError DocumentSave::prepare_in_place(std::size_t length) {
    const int locked = sys::lock(file_.get(), LOCK_EX, interruptions_);
    if (locked == sys::kCancelled) return failed(FileFailure::write, locked);
    // A file system without locks (locked != 0) is written all the same.
    struct stat info;
    if (::fstat(file_.get(), &info) != 0) return {FileFailure::write, errno};
    // Past the process's file size limit a write would stop half way.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        length > limit.rlim_cur)
        return {FileFailure::write, EFBIG};
    if (const int error =
            sys::reserve(file_.get(), info.st_size, static_cast<off_t>(length), interruptions_)) {
        // Give back what the reservation added; the old text is unchanged.
        AlwaysResume retry;
        (void)sys::truncate(file_.get(), info.st_size, retry);
        return failed(FileFailure::write, error);
    }
    return {};
}

FileError DocumentSave::write_piece(std::string_view piece) {
    if (regular_in_place_) {
        // Once the old text is being overwritten, stopping would leave a mix:
        // a signal waits until the document is whole.
        AlwaysResume retry;
        return failed(FileFailure::write, sys::write_all(file_.get(), piece, retry));
    }
    return failed(FileFailure::write, sys::write_all(file_.get(), piece, interruptions_));
}

// Cuts a regular file written in place to the new text, which is then whole:
// from here on, stopping leaves the new document.
FileError DocumentSave::end_in_place() {
    if (way_ != Way::in_place || !regular_in_place_) return {};
    AlwaysResume retry;
    return failed(FileFailure::write,
                  sys::truncate(file_.get(), static_cast<off_t>(length_), retry));
}

FileError DocumentSave::complete() {
    stage_ = Stage::written;
    if (way_ == Way::in_place) return failed(FileFailure::write, file_.close());
    if (const int error = sys::sync(file_.get(), interruptions_))
        return failed(FileFailure::write, error);
    // Renamed while still open, so still locked: closed first, it would be
    // a temporary that no save holds, which another save's clean-up may
    // remove before the rename. The data is synced, so closing has nothing
    // left to report.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return {FileFailure::write, errno};
    temporary_.clear();
    (void)file_.close();
    sync_directory_of(target_);
    return {};
}

LoadResult load_document(std::string_view path, Interruptions& interruptions) {
    LoadResult result;
    if (path.find('\0') != std::string_view::npos) {
        result.error = {FileFailure::invalid_path, EINVAL};
        return result;
    }
    sys::Descriptor file;
    if (const int error =
            sys::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC, 0, file, interruptions)) {
        result.error = failed(FileFailure::open, error);
        return result;
    }
    // A save of this module that writes this file in place holds it locked:
    // wait until it is whole, and keep it from being cut while it is mapped.
    struct stat before;
    bool regular = ::fstat(file.get(), &before) == 0 && S_ISREG(before.st_mode);
    if (regular) {
        if (sys::lock(file.get(), LOCK_SH, interruptions) == sys::kCancelled) {
            result.error = {FileFailure::cancelled, 0};
            return result;
        }
        // What the file is once a save in place has finished with it.
        regular = ::fstat(file.get(), &before) == 0;
    }
    FileText text;
    DocumentStartWatch watch;
    if (const int error = text.take(file.get(), interruptions, &watch)) {
        if (error == kWatchStopped)
            result.document.fault = watch.fault();
        else
            result.error = failed(FileFailure::read, error);
        return result;
    }
    result.document = read_document(text.view(), text.passed());
    if (regular) {
        if (const FileError error = check_unchanged(file.get(), before, text.lost_pages())) {
            result.document = {};
            result.error = error;
        }
    }
    return result;
}

}  // namespace cortexa
