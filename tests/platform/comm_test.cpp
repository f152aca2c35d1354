// The communications service's common part over a recording device: the port table
// and its guards, the detaching and re-attaching of a device that vanishes, and ports
// that a forked process inherited.
#include "platform/comm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/doubles/recording_device.h"

namespace pesecom {
namespace {

using test::Device;
using test::DeviceCall;
using test::ScriptedTransfer;
using Kind = DeviceCall::Kind;

// Both queue sizes wherever a test does not look at them; the open test asks for 512 and 256
// instead, so that swapped queues would show.
constexpr uint16_t kQueueSize = 1024;

// Reduces the device's log to the order of its calls, so that one comparison shows both that the
// expected calls came in turn and that no others came between them.
std::vector<Kind> KindsOf(const std::vector<DeviceCall>& calls) {
    std::vector<Kind> kinds;
    kinds.reserve(calls.size());
    for (const DeviceCall& call : calls) {
        kinds.push_back(call.kind);
    }
    return kinds;
}

// The port table sits behind free functions and outlives a test. A port left open would make the
// next test's OpenComm return kCommAlreadyOpen, so each test resets the recording device first and
// closes both ports afterwards.
class CommTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ResetDevice(); }
    void TearDown() override {
        // The owner's process id goes back first: under a child's id CloseComm would treat an open
        // port as inherited and refuse it with kCommNotOpen.
        Device().process_id = kOwner;
        // The results are not checked, as a test may have closed a port itself or never opened it.
        CloseComm(0);
        CloseComm(1);
    }

    // COM1 opened and given settings, as the library does at load; the log starts after.
    static void OpenConfigured(const char* definition = "com1:12,o,7,1") {
        // A failed ASSERT leaves only this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
        DCB dcb;
        // In the default definition 12 stands for 1200 baud, o for odd parity and 7 for the data
        // bits; the re-attaching test checks these values at the device.
        ASSERT_EQ(BuildCommDCB(definition, &dcb), 0);
        ASSERT_EQ(SetCommState(&dcb), 0);
        Device().calls.clear();
    }

    // The device under COM1 found gone by a read; the log starts after.
    static void Vanish() {
        // The queued result is taken by the next read that reaches the device, so the port must be
        // open and attached here.
        Device().reads.push_back(ScriptedTransfer::Gone());
        // No scripted read delivers 'Z', so finding it afterwards proves that the buffer was not
        // written to.
        char byte = 'Z';
        ASSERT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
        ASSERT_EQ(byte, 'Z');
        Device().calls.clear();
    }

    // The process that opens the ports. Tests that play a forked child move the device's process
    // id to kOwner + 1 or kOwner + 2.
    static constexpr uint32_t kOwner = 100;
};

TEST_F(CommTest, OpenCommOpensTheNamedPortsDeviceOnce) {
    // The cast gives the list one element type; a bare nullptr beside string literals would stop
    // its type from being deduced. "COM1:" is refused here, although BuildCommDCB takes its port
    // with the colon.
    for (const char* name : {static_cast<const char*>(nullptr), "", "COM3", "COM1:", "LPT1"}) {
        EXPECT_EQ(OpenComm(name, kQueueSize, kQueueSize), kCommBadName);
    }
    EXPECT_TRUE(Device().calls.empty());

    // Names match in either case, and identifiers count from zero, so COM2 is port 1.
    EXPECT_EQ(OpenComm("com2", 512, 256), 1);
    ASSERT_EQ(Device().calls.size(), 1U);
    EXPECT_EQ(Device().calls[0].kind, Kind::Open);
    EXPECT_EQ(Device().calls[0].port, 1);
    EXPECT_EQ(Device().calls[0].receive_queue, 512);
    EXPECT_EQ(Device().calls[0].transmit_queue, 256);
    // The same port under other capitals. The refusal comes from the table: the log still holds
    // the one Open.
    EXPECT_EQ(OpenComm("COM2", kQueueSize, kQueueSize), kCommAlreadyOpen);
    EXPECT_EQ(Device().calls.size(), 1U);

    // A failed open hands back the device's own code and must leave the table entry free: port 0
    // then counts as not open, while port 1 goes on working.
    Device().open_result = kCommBusy;
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), kCommBusy);
    EXPECT_EQ(WriteComm(0, "o", 1), kCommNotOpen);
    EXPECT_EQ(CloseComm(0), kCommNotOpen);
    EXPECT_EQ(WriteComm(1, "o", 1), 1);
}

TEST_F(CommTest, AReadOnAPortNotOpenWaitsATickBeforeItRefuses) {
    ASSERT_EQ(OpenComm("COM2", kQueueSize, kQueueSize), 1);
    Device().calls.clear();
    // COM2 is open as identifier 1, which the list leaves out. Identifier 0 is COM1, in range but
    // closed; the others name neither port.
    for (const int16_t id : {int16_t{-32768}, int16_t{kCommNotMapped}, int16_t{-1}, int16_t{0},
                             int16_t{2}, int16_t{255}}) {
        SCOPED_TRACE(id);
        Device().calls.clear();
        char byte = 'Z';
        EXPECT_EQ(ReadComm(id, &byte, 1), kCommNotOpen);
        EXPECT_EQ(byte, 'Z');
        EXPECT_EQ(KindsOf(Device().calls), std::vector<Kind>{Kind::Pause});
        // Only the read is a pass of a reading's loop; the others refuse at once.
        EXPECT_EQ(WriteComm(id, "o", 1), kCommNotOpen);
        EXPECT_EQ(FlushComm(id, kCommReceiveQueue), kCommNotOpen);
        EXPECT_EQ(CloseComm(id), kCommNotOpen);
        DCB dcb;
        // The DCB holds its port in one byte, so the identifier is cut: -1 becomes 255 and -32768
        // becomes 0, the closed COM1. An identifier with a low byte of 1 must not join the list,
        // as it would reach the open COM2.
        dcb.Id = static_cast<uint8_t>(id);
        EXPECT_EQ(SetCommState(&dcb), kCommNotOpen);
        // Still the read's single pause: the four calls after it neither slept nor reached the
        // device.
        EXPECT_EQ(KindsOf(Device().calls), std::vector<Kind>{Kind::Pause});
    }
}

TEST_F(CommTest, AnOpenPortPassesReadsWritesAndSettingsToItsDevice) {
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    DCB dcb;
    // SetCommState takes no port argument; it finds the port by the identifier that BuildCommDCB
    // took from "com1".
    ASSERT_EQ(BuildCommDCB("com1:96,e,8,2", &dcb), 0);
    EXPECT_EQ(SetCommState(&dcb), 0);
    Device().apply_results.push_back(kCommBadName);
    EXPECT_EQ(SetCommState(&dcb), kCommBadName);

    // Two results for three reads that reach the device: the third finds the script empty, which
    // counts as nothing received.
    Device().reads = {ScriptedTransfer::Byte('+'), ScriptedTransfer::Failed()};
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), 1);
    EXPECT_EQ(byte, '+');
    // A failed transfer is not a vanished device. The error is reported and the port stays
    // attached, so the next read goes straight to the device with no Close or Reopen in the log.
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    // Nothing came within the device's own wait: no second wait on top of it.
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    // A null buffer or a count of zero returns 0 before the device is asked, which is why five
    // calls to ReadComm leave only three reads in the log. An empty write is dropped likewise.
    EXPECT_EQ(ReadComm(0, nullptr, 1), 0);
    EXPECT_EQ(ReadComm(0, &byte, 0), 0);
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(WriteComm(0, "o", 0), 0);

    const std::vector<Kind> expected{Kind::Open, Kind::Apply, Kind::Apply, Kind::Read,
                                     Kind::Read, Kind::Read,  Kind::Write};
    EXPECT_EQ(KindsOf(Device().calls), expected);
    EXPECT_EQ(Device().calls[1].dcb.BaudRate, 9600U);
    EXPECT_EQ(Device().calls.back().text, "o");
}

// A read that finds nothing waits until the deadline, however long it has left; once it
// has passed, a tick at a time.
TEST_F(CommTest, AReadWaitsForAByteUntilTheDeadlineThenATickAtATime) {
    OpenConfigured();
    char byte = 'Z';
    // No deadline has been set yet, so this read waits a single tick.
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    EXPECT_EQ(SetCommReadDeadline(0, 3000), 0);
    const uint64_t set_at = Device().now;
    Device().reads = {ScriptedTransfer::Byte('+')};
    EXPECT_EQ(ReadComm(0, &byte, 1), 1);
    // The byte came without any wait, so 1000 of the 3000 ms are now used up. The next read waits
    // 3000 - 1000 + 1 = 2001 ms and ends 3001 ms after the deadline was set, just past it; the
    // reads after that fall back to a tick.
    Device().now += 1000;
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    EXPECT_EQ(Device().now - set_at, 3001U);
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);

    const auto reads = Device().CallsOf(Kind::Read);
    ASSERT_EQ(reads.size(), 5U);
    EXPECT_EQ(reads[0].wait, kReadWaitMilliseconds);
    // One millisecond over: the clock counts whole ones, and the wait must not end early.
    EXPECT_EQ(reads[1].wait, 3001U);
    EXPECT_EQ(reads[2].wait, 2001U);
    EXPECT_EQ(reads[3].wait, kReadWaitMilliseconds);
    EXPECT_EQ(reads[4].wait, kReadWaitMilliseconds);
}

// A reading of a port that did not open, or whose device has gone, sleeps through its
// time-out as one of a silent line does: in one wait.
TEST_F(CommTest, TheDeadlineHoldsForReadsThatAreRefused) {
    char byte = 'Z';
    // The refusal does not mean that the deadline is lost: it is kept for reads on this
    // identifier, and the first one below sleeps the full 3001 ms.
    EXPECT_EQ(SetCommReadDeadline(kCommNotMapped, 3000), kCommNotOpen);
    EXPECT_EQ(ReadComm(kCommNotMapped, &byte, 1), kCommNotOpen);
    EXPECT_EQ(ReadComm(kCommNotMapped, &byte, 1), kCommNotOpen);
    const auto not_open = Device().CallsOf(Kind::Pause);
    ASSERT_EQ(not_open.size(), 2U);
    EXPECT_EQ(not_open[0].wait, 3001U);
    EXPECT_EQ(not_open[1].wait, kReadWaitMilliseconds);

    OpenConfigured();
    Vanish();
    // Two failures for two reads. The first read's sleep of 3001 ms outlasts the second between
    // tries, so the second read tries again, and with an empty script that reopening would
    // succeed.
    Device().reopen_results.assign(2, kCommAbsent);
    EXPECT_EQ(SetCommReadDeadline(0, 3000), 0);
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    EXPECT_EQ(byte, 'Z');
    const auto detached = Device().CallsOf(Kind::Pause);
    ASSERT_EQ(detached.size(), 2U);
    EXPECT_EQ(detached[0].wait, 3001U);
    EXPECT_EQ(detached[1].wait, kReadWaitMilliseconds);
    // The deadline of one port is not that of another.
    EXPECT_EQ(ReadComm(kCommNotMapped, &byte, 1), kCommNotOpen);
    EXPECT_EQ(Device().CallsOf(Kind::Pause).back().wait, kReadWaitMilliseconds);
}

TEST_F(CommTest, AFlushGoesToTheDeviceForEitherQueueAndNoOther) {
    OpenConfigured();
    EXPECT_EQ(FlushComm(0, kCommReceiveQueue), 0);
    EXPECT_EQ(FlushComm(0, kCommTransmitQueue), 0);
    // An unknown queue is refused before the device is reached, so five calls leave three flushes
    // in the log.
    for (const int16_t queue : {int16_t{-1}, int16_t{2}}) {
        EXPECT_EQ(FlushComm(0, queue), kCommBadName);
    }
    // As with a read, a mere failure does not detach the port: no Close follows the flush.
    Device().flushes.push_back(ScriptedTransfer::Failed());
    EXPECT_EQ(FlushComm(0, kCommReceiveQueue), kCommDeviceError);

    const auto flushes = Device().CallsOf(Kind::Flush);
    ASSERT_EQ(flushes.size(), 3U);
    EXPECT_EQ(flushes[0].queue, kCommReceiveQueue);
    EXPECT_EQ(flushes[1].queue, kCommTransmitQueue);
    EXPECT_EQ(flushes[2].port, 0);
    EXPECT_EQ(KindsOf(Device().calls), std::vector<Kind>(3, Kind::Flush));
}

TEST_F(CommTest, ADeviceFoundGoneIsClosedAndThePortDetached) {
    struct Case {
        const char* found_by;
        std::function<int16_t()> call;
    };
    // Each case queues the loss for its own kind of transfer, since reads, writes and flushes are
    // scripted separately.
    const Case cases[] = {
        {"a read",
         [] {
             Device().reads.push_back(ScriptedTransfer::Gone());
             char byte = 'Z';
             return ReadComm(0, &byte, 1);
         }},
        {"a write",
         [] {
             Device().writes.push_back(ScriptedTransfer::Gone());
             return WriteComm(0, "o", 1);
         }},
        {"a flush",
         [] {
             Device().flushes.push_back(ScriptedTransfer::Gone());
             return FlushComm(0, kCommReceiveQueue);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found_by);
        // Opening again on each pass works only because the pass before ended by closing the port.
        OpenConfigured();
        EXPECT_EQ(c.call(), kCommDeviceError);
        const auto closes = Device().CallsOf(Kind::Close);
        ASSERT_EQ(closes.size(), 1U);
        // This port is the process's own, so the full closing is asked for; DescriptorOnly is for
        // ports inherited from a parent.
        EXPECT_EQ(closes[0].closing, DeviceClosing::PutBackLine);

        // The identifier stays: a second open is refused, and the port still closes.
        EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), kCommAlreadyOpen);
        DCB dcb;
        ASSERT_EQ(BuildCommDCB("com1:12,o,7,1", &dcb), 0);
        EXPECT_EQ(SetCommState(&dcb), kCommDeviceError);
        EXPECT_TRUE(Device().CallsOf(Kind::Apply).empty());
        // The device was closed when it was found gone, so this frees only the table entry and the
        // count of closes stays at one.
        EXPECT_EQ(CloseComm(0), 0);
        EXPECT_EQ(Device().CallsOf(Kind::Close).size(), 1U);
        EXPECT_EQ(WriteComm(0, "o", 1), kCommNotOpen);
        Device().calls.clear();
    }
}

TEST_F(CommTest, ADetachedPortTriesToReopenAtOnceThenAtMostOnceASecond) {
    OpenConfigured();
    Vanish();
    const uint64_t detached_at = Device().now;
    // Far more failures than the tries expected, so that no reopening succeeds halfway through.
    Device().reopen_results.assign(100, kCommAbsent);

    // 3.5 s of a reading's passes, then a write, as the next reading starts.
    constexpr int kPasses = 350;
    for (int pass = 0; pass < kPasses; ++pass) {
        char byte = 'Z';
        ASSERT_EQ(ReadComm(0, &byte, 1), kCommDeviceError) << "pass " << pass;
        ASSERT_EQ(byte, 'Z');
    }
    // The write fails at once without a pause, so the count of pauses below equals the reading's
    // passes alone. It falls about half a second after the last try and so starts none of its own.
    EXPECT_EQ(WriteComm(0, "o", 1), kCommDeviceError);

    const auto reopens = Device().CallsOf(Kind::Reopen);
    // Tries come at 0 and at about 1, 2 and 3 seconds, which makes four within 3.5 seconds.
    ASSERT_EQ(reopens.size(), 4U);
    EXPECT_EQ(reopens[0].at, detached_at);
    for (std::size_t i = 1; i < reopens.size(); ++i) {
        EXPECT_GE(reopens[i].at - reopens[i - 1].at, 1000U);
        // A try can only start with a call, so it may come up to one pass later than the full
        // second.
        EXPECT_LE(reopens[i].at - reopens[i - 1].at, 1010U);
    }
    // Every failed pass slept; nothing was read or written, nothing applied.
    EXPECT_EQ(Device().CallsOf(Kind::Pause).size(), static_cast<std::size_t>(kPasses));
    EXPECT_TRUE(Device().CallsOf(Kind::Read).empty());
    EXPECT_TRUE(Device().CallsOf(Kind::Write).empty());
    EXPECT_TRUE(Device().CallsOf(Kind::Apply).empty());
    EXPECT_TRUE(Device().CallsOf(Kind::Open).empty());
}

TEST_F(CommTest, AReattachedDeviceGetsTheLastSettingsAndTheCallCarriesOn) {
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    DCB first;
    DCB last;
    // The two settings differ in speed, parity and data bits, so the values checked at the end
    // tell which of them was applied.
    ASSERT_EQ(BuildCommDCB("com1:96,n,8,1", &first), 0);
    ASSERT_EQ(BuildCommDCB("com1:12,o,7,1", &last), 0);
    ASSERT_EQ(SetCommState(&first), 0);
    ASSERT_EQ(SetCommState(&last), 0);
    // Settings that the device refuses must not replace the remembered ones; otherwise the
    // re-attached device would be given a byte size of 9 instead of 7.
    Device().apply_results.push_back(kCommBadName);
    DCB refused = last;
    refused.ByteSize = 9;
    ASSERT_EQ(SetCommState(&refused), kCommBadName);
    Device().calls.clear();
    Vanish();

    Device().reads.push_back(ScriptedTransfer::Byte('+'));
    char byte = 'Z';
    // A single call does it all: it reopens the device, gives it its settings and then reads the
    // byte. The caller sees no error from the re-attaching.
    EXPECT_EQ(ReadComm(0, &byte, 1), 1);
    EXPECT_EQ(byte, '+');
    const std::vector<Kind> expected{Kind::Reopen, Kind::Apply, Kind::Read};
    ASSERT_EQ(KindsOf(Device().calls), expected);
    const DCB& applied = Device().calls[1].dcb;
    EXPECT_EQ(applied.BaudRate, 1200U);
    EXPECT_EQ(applied.ByteSize, 7);
    EXPECT_EQ(applied.Parity, ParityKind::Odd);
    EXPECT_EQ(Device().calls[1].port, 0);

    // Attached again: found gone again, it is detached again.
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    Vanish();
    // The last try was the reopening above. A full second on, another is due even when counted
    // from that one.
    Device().now += 1000;
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    const std::vector<Kind> again{Kind::Reopen, Kind::Apply, Kind::Write};
    EXPECT_EQ(KindsOf(Device().calls), again);
}

TEST_F(CommTest, AReopenedDeviceThatRefusesTheSettingsIsLetGoAgain) {
    OpenConfigured();
    Vanish();
    // The reopening itself succeeds; it is the remembered settings that fail. The device is then
    // closed again rather than used with unknown settings, and the read pauses as for any failed
    // pass.
    Device().apply_results.push_back(kCommDeviceError);
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    const std::vector<Kind> expected{Kind::Reopen, Kind::Apply, Kind::Close, Kind::Pause};
    EXPECT_EQ(KindsOf(Device().calls), expected);
    EXPECT_EQ(Device().calls[2].closing, DeviceClosing::PutBackLine);
    // Still detached: the next try is a second later.
    Device().calls.clear();
    // The failed settings count as a try, so this read only pauses.
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    EXPECT_EQ(KindsOf(Device().calls), std::vector<Kind>{Kind::Pause});
}

TEST_F(CommTest, APortNeverGivenSettingsIsReattachedWithoutAny) {
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    Vanish();
    // SetCommState was never called, so there is nothing to remember and the write follows the
    // reopening directly.
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    const std::vector<Kind> expected{Kind::Reopen, Kind::Write};
    EXPECT_EQ(KindsOf(Device().calls), expected);
}

TEST_F(CommTest, ClosingADetachedPortSucceedsAndLeavesItClosed) {
    OpenConfigured();
    Vanish();
    EXPECT_EQ(CloseComm(0), 0);
    // The device was already closed when the loss was found, so closing the port calls nothing on
    // it.
    EXPECT_TRUE(Device().calls.empty());
    char byte = 'Z';
    // Closing also ends the tries to reopen: the read is refused as on any closed port, and a
    // later OpenComm goes through Open, not Reopen.
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommNotOpen);
    EXPECT_TRUE(Device().CallsOf(Kind::Reopen).empty());
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    EXPECT_EQ(Device().CallsOf(Kind::Open).size(), 1U);
}

// What a forked child finds: the table and the descriptor of its parent's open port.
TEST_F(CommTest, InAnotherProcessTheInheritedPortIsNotOpenAndOnlyItsDescriptorIsDropped) {
    struct Case {
        // Each call has to be the first one after the fork, because it is the first that notices
        // the new process and drops the descriptor.
        const char* first_call;
        std::function<int16_t()> call;
        int16_t result;
    };
    const Case cases[] = {
        {"ReadComm",
         [] {
             char byte = 'Z';
             return ReadComm(0, &byte, 1);
         },
         kCommNotOpen},
        {"WriteComm", [] { return WriteComm(0, "o", 1); }, kCommNotOpen},
        {"FlushComm", [] { return FlushComm(0, kCommReceiveQueue); }, kCommNotOpen},
        {"CloseComm", [] { return CloseComm(0); }, kCommNotOpen},
        {"SetCommState",
         [] {
             DCB dcb;
             // The result goes unchecked because ASSERT_EQ cannot be used in a function that
             // returns a value.
             BuildCommDCB("com1:12,o,7,1", &dcb);
             return SetCommState(&dcb);
         },
         kCommNotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_call);
        Device().process_id = kOwner;
        OpenConfigured();
        // No process is really forked: the table stays as it is and only the reported process id
        // changes, which is all that a child would see differently.
        Device().process_id = kOwner + 1;
        EXPECT_EQ(c.call(), c.result);
        const auto closes = Device().CallsOf(Kind::Close);
        ASSERT_EQ(closes.size(), 1U);
        // Parent and child share the terminal, so putting the line back here would change the
        // settings under the parent, which still uses it.
        EXPECT_EQ(closes[0].closing, DeviceClosing::DescriptorOnly);
        EXPECT_TRUE(Device().CallsOf(Kind::Write).empty());
        EXPECT_TRUE(Device().CallsOf(Kind::Read).empty());
        EXPECT_TRUE(Device().CallsOf(Kind::Apply).empty());

        // From then on the port is simply not open in the child.
        char byte = 'Z';
        EXPECT_EQ(ReadComm(0, &byte, 1), kCommNotOpen);
        EXPECT_EQ(WriteComm(0, "o", 1), kCommNotOpen);
        EXPECT_EQ(CloseComm(0), kCommNotOpen);
        EXPECT_EQ(Device().CallsOf(Kind::Close).size(), 1U);
        EXPECT_TRUE(Device().CallsOf(Kind::Write).empty());
        Device().calls.clear();
    }
}

TEST_F(CommTest, AChildMayOpenThePortForItselfAndADetachedOneLeavesItNothingToDrop) {
    OpenConfigured();
    Vanish();
    Device().process_id = kOwner + 1;
    // The parent's device was closed when it vanished, so the child inherits only a table entry,
    // and no Close reaches the device.
    EXPECT_EQ(CloseComm(0), kCommNotOpen);
    EXPECT_TRUE(Device().calls.empty());

    // The process kOwner + 1 now opens the port as its own, and kOwner + 2 plays its child.
    OpenConfigured();
    Device().process_id = kOwner + 2;
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    // The inherited descriptor goes before the new one is opened. The child gets the port instead
    // of kCommAlreadyOpen.
    const std::vector<Kind> expected{Kind::Close, Kind::Open};
    ASSERT_EQ(KindsOf(Device().calls), expected);
    EXPECT_EQ(Device().calls[0].closing, DeviceClosing::DescriptorOnly);
    // The port is now the child's own, and closes as such.
    EXPECT_EQ(CloseComm(0), 0);
    EXPECT_EQ(Device().CallsOf(Kind::Close).back().closing, DeviceClosing::PutBackLine);
}

}  // namespace
}  // namespace pesecom
