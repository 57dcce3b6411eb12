#pragma once
// The last line of defence: an error that escapes the frame loop is written to "crash_log.txt",
// printed to standard error and (with a window) shown in a small crash window; then exit 1.
#include <string>
#include <vector>

namespace mv {

// The report: the error, then the call stack where it was caught.
std::string crash_report(const std::string& what);
// The lines the crash window shows: intro, log path, the report's last 8 lines cut to 96
// characters, and the closing hint.
std::vector<std::string> crash_window_lines(const std::string& report, const std::string& log_path);
// Writes the log, prints, shows the window unless headless, and ends the process with status 1.
[[noreturn]] void crash(const std::string& what);
// Fatal signals (segmentation faults, aborts and the like) write the signal and the raw return
// addresses to `log_path` and standard error, then end the process by the same signal. The
// handler only calls async-signal-safe functions, so it cannot hang on a lock the crashed code
// held; the path is fixed at this call.
void install_crash_signals(const std::string& log_path);

}  // namespace mv
