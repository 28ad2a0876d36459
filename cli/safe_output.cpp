// safe_output.cpp - temporary outputs, their commit, and signal cleanup.
#include "safe_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

#include "naming.h"

namespace morl_cli {
namespace {

// What the signal handler may touch: fixed buffers and an atomic flag.
constexpr std::size_t path_room = 4096 + 256;
char pending_temp[path_room];
char pending_input[path_room];
// True while pending_temp names a file that the handler must remove; it is changed only with the
// cleanup signals held.
std::atomic<bool> temp_armed{false};

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Cuts the text at 4351 bytes to leave room for the closing zero.
void copy_for_handler(char* out, const std::string& text) {
    std::size_t length = std::min(text.size(), path_room - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

void say(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Keeps to calls allowed in a signal handler: write, unlink and _exit, on buffers filled
// beforehand. _exit skips destructors, so the file is removed here.
extern "C" void on_cleanup_signal(int signal_number) {
    say("\nmorl: ");
    say(signal_number == SIGINT ? "interrupted" : signal_number == SIGTERM ? "terminated" : "hung up");
    if (temp_armed.load()) {
        ::unlink(pending_temp);
        say(": unfinished output removed; ");
        say(pending_input);
        say(" left as it was");
    }
    say("\n");
    ::_exit(1);
}

bool sync_folder(const std::string& path) {
    const std::string folder = directory_part(path);
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder; the rename itself is done.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

FileMetadata metadata_of(const struct stat& info) {
    FileMetadata meta;
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    meta.mode = info.st_mode & 07777;
    meta.uid = info.st_uid;
    meta.gid = info.st_gid;
    meta.atime = info.st_atim;
    meta.mtime = info.st_mtim;
    return meta;
}

bool TempOutput::create(const std::string& destination, const std::string& input) {
    destination_ = destination;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
        // Hidden, and named for what it will become.
        std::string candidate = directory_part(destination);
        candidate += '.';
        candidate += base_name(destination);
        candidate += ".morl-";
        candidate += tag;
        {
            // A signal between creating the file and arming the flag would leave the file behind;
            // held back, it arrives once the flag is set.
            SignalsHeld held;
            copy_for_handler(pending_temp, candidate);
            copy_for_handler(pending_input, input);
            // O_EXCL makes an existing name fail instead of being reused. The mode stays 0600
            // until commit sets the final one.
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd_ >= 0) {
                temp_ = candidate;
                temp_armed = true;
                return true;
            }
        }
        // Only a name already taken is worth another tag; after 100 such tries errno is still
        // EEXIST.
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TempOutput::commit(const FileMetadata& meta) {
    auto failed = [&] {
        // The close and unlink in discard may change errno, and the caller needs the first cause.
        int saved = errno;
        discard();
        errno = saved;
        return false;
    };
    // The owner first (it clears set-id bits); where it cannot be given,
    // set-id bits are not given either.
    mode_t mode = meta.mode;
    // With mode 06755, a refused owner but accepted group leaves 02755; with both refused 0755 is
    // left.
    if (::fchown(fd_, meta.uid, meta.gid) != 0) {
        if (::fchown(fd_, static_cast<uid_t>(-1), meta.gid) != 0) mode &= ~S_ISGID;
        mode &= ~S_ISUID;
    }
    if (::fchmod(fd_, mode) != 0) return failed();
    const timespec times[2] = {meta.atime, meta.mtime};
    // Set after the data is written, since a later write would change the modification time again.
    if (::futimens(fd_, times) != 0) return failed();
    // The data must reach the disk before the rename, or a crash could leave the destination
    // naming an incomplete file.
    if (::fsync(fd_) != 0) return failed();
    if (::close(fd_) != 0) {
        // The descriptor is given up even when close fails, so discard must not close it again.
        fd_ = -1;
        return failed();
    }
    fd_ = -1;
    {
        // Rename and disarming must look like one step to the handler, which would otherwise
        // report a finished output as removed.
        SignalsHeld held;
        if (::rename(temp_.c_str(), destination_.c_str()) != 0) return failed();
        temp_armed = false;
        temp_.clear();
    }
    // The new file is in place by now; the result tells only whether the folder was flushed.
    return sync_folder(destination_);
}

// Also runs from the destructor; after a commit or an earlier discard both fields are empty and
// nothing happens.
void TempOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        SignalsHeld held;
        ::unlink(temp_.c_str());
        temp_armed = false;
        temp_.clear();
    }
}

void install_signal_handlers() {
    for (int signal_number : cleanup_signals) {
        struct sigaction old_action{};
        sigaction(signal_number, nullptr, &old_action);
        // A program started with hangups ignored, as under nohup, keeps running through them.
        if (old_action.sa_handler == SIG_IGN) continue;
        struct sigaction action{};
        action.sa_handler = on_cleanup_signal;
        sigemptyset(&action.sa_mask);
        // Blocks the other cleanup signals while the handler runs, so a second one cannot cut into
        // its message.
        for (int other : cleanup_signals) sigaddset(&action.sa_mask, other);
        sigaction(signal_number, &action, nullptr);
    }
    // With these ignored, a write to a closed pipe or past the size limit returns an error that
    // the normal failure path can handle.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : cleanup_signals) sigaddset(&held, signal_number);
    // Saves the caller's mask, so guards nest: when commit fails inside its own guard, the one in
    // discard restores a mask that still blocks. Threads created meanwhile inherit the blocked
    // mask.
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace morl_cli
