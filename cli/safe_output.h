// safe_output.h - how an output file comes into being without risk to the
// user's data: written to a temporary file beside its destination, given
// the input's permission bits, owner and times, flushed to disk, and only
// then renamed over the destination (and the folder flushed). A signal, a
// full disk or any failure before that removes the temporary file, and the
// input is untouched throughout (the caller removes it after commit).
#pragma once

#include <sys/stat.h>

#include <string>

namespace morl_cli {

struct FileMetadata {
    mode_t mode = 0600;
    uid_t uid = 0;
    gid_t gid = 0;
    timespec atime{}, mtime{};
};

FileMetadata metadata_of(const struct stat& info);

class TempOutput {
public:
    TempOutput() = default;
    ~TempOutput() { discard(); }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Creates the temporary file (mode 0600) in the destination's folder;
    // `input` is named if a signal interrupts. False with errno set.
    bool create(const std::string& destination, const std::string& input);
    int fd() const { return fd_; }
    const std::string& path() const { return temp_; }

    // Applies `meta`, flushes, renames over the destination and flushes the
    // folder. False with errno set (the temporary file is then removed).
    bool commit(const FileMetadata& meta);
    // Removes the temporary file, if any.
    void discard();

private:
    std::string destination_, temp_;
    int fd_ = -1;
};

// Once at start: SIGINT, SIGTERM and SIGHUP remove the temporary file in
// progress and end the program with status 1 (a signal ignored when the
// program started stays ignored); SIGPIPE and SIGXFSZ become write errors.
void install_signal_handlers();

// Holds the cleanup signals back while alive: threads started meanwhile
// never take them (the main thread handles them), and a rename is not cut
// off between the file and its record.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace morl_cli
