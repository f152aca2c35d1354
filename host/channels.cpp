#include <atomic>
#include <cstdint>

#include "balance/weighing.h"
#include "builds/build_identity.h"
#include "host/decigrams.h"
#include "host/exports.h"
#include "platform/working_precision.h"

namespace {

constexpr int16_t kNoChannel = PESECOM_NO_CHANNEL;
constexpr double kNoChannelValue = PESECOM_NO_CHANNEL;
constexpr char kEmptyText[] = "";
constexpr char kDecigramsName[] =
    "d\xE9"
    "cigrammes";
constexpr char kGramsName[] = "grammes";

// The header tells hosts the short-reply value; the weighing transaction returns it.
static_assert(pesecom::kShortReplyMass == PESECOM_SHORT_REPLY_GRAMS);

// Result cells of PEAD and PSAD: their addresses are handed out and stay the same.
// They are stored atomically because hosts may call from several threads.
alignas(std::atomic_ref<double>::required_alignment) double PeadResult = 0.0;
alignas(std::atomic_ref<double>::required_alignment) double PsadResult = 0.0;

double* StoreInCell(double& cell, double value) {
    std::atomic_ref<double>(cell).store(value, std::memory_order_relaxed);
    return &cell;
}

// A mass outside the 32-bit range of decigrams gives the integer indefinite, INT32_MIN,
// whose low 16 bits are 0.
int16_t LowWordOfDecigrams(double grams) {
    const int32_t decigrams = pesecom::DecigramsOf<pesecom::Extended>(grams);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(decigrams) & 0xFFFFU));
}

}  // namespace

extern "C" {

int16_t PESECOM_CALL EA(int16_t channel) {
    if (channel != 0) {
        return kNoChannel;
    }
    return LowWordOfDecigrams(pesecom::ReadMass());
}

const char* PESECOM_CALL NEA(int16_t channel) {
    return channel == 0 ? kDecigramsName : kEmptyText;
}

double PESECOM_CALL EAD(int16_t channel) {
    if (channel != 0) {
        return kNoChannelValue;
    }
    return pesecom::ReadMass();
}

const char* PESECOM_CALL NEAD(int16_t channel) {
    return channel == 0 ? kGramsName : kEmptyText;
}

int16_t PESECOM_CALL SA(int16_t /*channel*/, int16_t /*value*/) {
    return kNoChannel;
}
const char* PESECOM_CALL NSA(int16_t /*channel*/) {
    return kEmptyText;
}
double PESECOM_CALL SAD(int16_t /*channel*/, double /*value*/) {
    return kNoChannelValue;
}
const char* PESECOM_CALL NSAD(int16_t /*channel*/) {
    return kEmptyText;
}
int16_t PESECOM_CALL EB(int16_t /*channel*/) {
    return kNoChannel;
}
const char* PESECOM_CALL NEB(int16_t /*channel*/) {
    return kEmptyText;
}
int16_t PESECOM_CALL SB(int16_t /*channel*/, int16_t /*value*/) {
    return kNoChannel;
}
const char* PESECOM_CALL NSB(int16_t /*channel*/) {
    return kEmptyText;
}

const char* PESECOM_CALL DETAIL(void) {
    return pesecom::kDetailText;
}
const char* PESECOM_CALL TITRE(void) {
    return pesecom::kTitleText;
}

double* PESECOM_CALL PEAD(int16_t channel) {
    return StoreInCell(PeadResult, EAD(channel));
}

// SAD does not use the value, so a null address is never read through.
double* PESECOM_CALL PSAD(int16_t channel, double* value) {
    const double output = value != nullptr ? *value : kNoChannelValue;
    return StoreInCell(PsadResult, SAD(channel, output));
}

}  // extern "C"
