// progress.cpp - the progress line.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace morl_cli {
namespace {

// Shows how far a job has come on a single terminal line. The caller reports its byte count
// through advance, which draws only after a starting delay and then at a limited pace; finish
// wipes the line, and the destructor calls it too. Rate and time left are averages since
// construction, not since the last redraw.
constexpr double automatic_delay = 1.0;  // short jobs stay silent
constexpr double redraw_interval = 0.2;

// Divides by 1024 until the value is below it or TiB is reached: 1536 becomes "1.5 KiB", while 500
// stays "500 B" without a decimal.
std::string amount(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) bytes /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// Rounds to the nearest second: 3725.4 gives "1:02:05", 75 gives "1:15".
std::string duration(double seconds) {
    long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(bool forced, bool automatic, std::string label, uint64_t total)
    : enabled_(forced || automatic),
      delay_(forced ? redraw_interval : automatic_delay),
      label_(std::move(label)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void Progress::advance(uint64_t done) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - start_).count();
    // Both delays are at least 0.2 s, so draw never divides by a zero time.
    if (seconds < delay_ || std::chrono::duration<double>(now - last_draw_).count() < redraw_interval) return;
    last_draw_ = now;
    draw(done, seconds);
}

void Progress::draw(uint64_t done, double seconds) {
    double rate = done / seconds;
    std::string line = "morl: " + label_ + "  " + amount(static_cast<double>(done));
    if (total_ > 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%.0f%%)", 100.0 * done / total_);
        line += " of " + amount(static_cast<double>(total_)) + percent;
    }
    line += "  " + amount(rate) + "/s";
    // The comparison comes first because the subtraction is unsigned and would wrap if done passed
    // the total; a zero rate has no time left to show.
    if (total_ > done && rate > 0) line += "  " + duration((total_ - done) / rate) + " left";
    // Carriage return, the line, then erase what a longer line left behind.
    line = "\r" + line + "\x1b[K";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    drawn_ = true;
}

void Progress::finish() {
    // Without a drawn line nothing is written, so silent jobs leave standard error alone, and a
    // second call does nothing.
    if (!drawn_) return;
    drawn_ = false;
    const char clear[] = "\r\x1b[K";
    ssize_t ignored = ::write(STDERR_FILENO, clear, sizeof clear - 1);
    (void)ignored;
}

}  // namespace morl_cli
