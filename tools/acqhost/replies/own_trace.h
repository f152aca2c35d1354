// The trace of acqhost's own readings, through which it learns what the balance replied:
// the library writes one record per reading into a pipe whose writing end PESECOM_TRACE
// names when the library is loaded (fd:N), and acqhost reads it empty after each reading,
// so that it never fills. A destination that the user's own PESECOM_TRACE names gets
// every line acqhost reads, as the library would have written them there.
#pragma once

#include <optional>
#include <string>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/replies/balance_reply.h"
#include "tools/acqhost/replies/trace_record.h"

namespace pesecom::acqhost {

class OwnTrace {
  public:
    // Before the library is loaded, which reads PESECOM_TRACE once, at load: makes the
    // pipe and points PESECOM_TRACE at it, after opening what the user's PESECOM_TRACE
    // names, if anything.
    static OwnTrace Prepare();

    OwnTrace(OwnTrace&& other) noexcept;
    OwnTrace& operator=(OwnTrace&&) = delete;
    OwnTrace(const OwnTrace&) = delete;
    OwnTrace& operator=(const OwnTrace&) = delete;
    // Closes the pipe; the library, which only writes to it, must have been unloaded.
    ~OwnTrace();

    // Once the library is loaded: done when it has begun the trace with a first line of
    // the format acqhost reads; otherwise why the readings' statuses are unknown.
    Outcome<> Start();

    // Why the user's own PESECOM_TRACE destination gets no copy; none when it does or
    // there is none.
    [[nodiscard]] const std::optional<std::string>& CopyProblem() const { return copy_problem_; }

    // After each reading, on the thread that took it: the reply the library's record of
    // it shows, or the status Unknown when there is no such record.
    BalanceReply AfterReading();

  private:
    OwnTrace() = default;

    // Reads all the pipe holds.
    void Drain();
    // The next whole line drained, without its line feed, once it has gone to the
    // user's copy.
    std::optional<std::string> NextLine();
    void Copy(std::string_view line) const;

    int read_end_ = -1;
    int write_end_ = -1;
    std::string failure_;  // why there is no pipe
    int copy_ = -1;        // the user's destination
    bool copy_owned_ = false;
    bool copy_is_file_ = false;
    std::optional<std::string> copy_problem_;
    std::optional<TraceFormat> format_;
    std::string pending_;  // read, and not yet taken as lines
};

}  // namespace pesecom::acqhost
