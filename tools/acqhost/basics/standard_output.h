// acqhost's results on standard output. Each text is written at once, unbuffered, so
// that a write that fails is seen where it fails: a full disk or a device error, or a
// reader that has gone (a closed pipe, as after `| head`).
#pragma once

#include <string_view>

namespace pesecom::acqhost {

class StandardOutput {
  public:
    // Writes to the file descriptor `fd`, standard output unless a test chooses.
    explicit StandardOutput(int fd);

    // Writes all of `text`; false once any write has failed, after which nothing more
    // is written.
    bool Write(std::string_view text);

    // 0 while every write has succeeded, otherwise the errno of the one that failed.
    [[nodiscard]] int Error() const { return error_; }
    // The reader has gone: a quiet end, not a failure to report.
    [[nodiscard]] bool ReaderGone() const;
    [[nodiscard]] bool IsTerminal() const;

  private:
    int fd_;
    int error_ = 0;
};

}  // namespace pesecom::acqhost
