// progress.h - one line on standard error, redrawn in place: bytes done,
// the total when known, the rate and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace morl_cli {

class Progress {
public:
    // `shown`: --progress (from the start) or the automatic choice (standard
    // error a terminal: from one second on); `total` is 0 when unknown.
    Progress(bool forced, bool automatic, std::string label, uint64_t total);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` input bytes so far. Cheap: redraws at most a few times a second.
    void advance(uint64_t done);
    // Clears the line, if one was drawn.
    void finish();

private:
    void draw(uint64_t done, double seconds);
    bool enabled_;
    double delay_;
    std::string label_;
    uint64_t total_;
    std::chrono::steady_clock::time_point start_, last_draw_;
    bool drawn_ = false;
};

}  // namespace morl_cli
