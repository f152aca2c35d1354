// A wake-up from one thread to another that waits on descriptors (poll): the waker calls
// Wake, which makes the descriptor readable until the woken thread takes the wake-ups.
// One implementation per OS (linux/wake_event_linux.cpp: an eventfd).
#pragma once

#include <string_view>

namespace pesecom {

class WakeEvent {
  public:
    // A wake event whose Take waits for a wake-up, or, `non_blocking`, returns at once.
    // When the OS cannot make one, Made() is false and Error() tells why.
    explicit WakeEvent(bool non_blocking);
    ~WakeEvent();
    WakeEvent(WakeEvent&& other) noexcept;
    WakeEvent& operator=(WakeEvent&& other) noexcept;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // What the OS makes a wake event of, as messages name it: "an eventfd".
    static std::string_view Kind();

    [[nodiscard]] bool Made() const { return read_end_ >= 0; }
    // The errno of the failure to make it; 0 once made.
    [[nodiscard]] int Error() const { return error_; }

    // Readable from a Wake until the next Take.
    [[nodiscard]] int Descriptor() const { return read_end_; }

    void Wake() const;
    // Takes the wake-ups so far, waiting for one first unless the event is non-blocking.
    void Take() const;

  private:
    void Close();

    int read_end_ = -1;
    int write_end_ = -1;  // the same descriptor where the OS has one for both ends
    int error_ = 0;
};

}  // namespace pesecom
