// A log's readings published to an MQTT broker (log --mqtt URL), as one of its outputs.
#pragma once

#include <memory>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/log/log_sinks.h"
#include "tools/acqhost/mqtt/mqtt_options.h"
#include "tools/acqhost/mqtt/reading_message.h"

namespace pesecom::acqhost {

// Connects to the broker of `options` before any reading, with the password from
// --mqtt-password-file or PESECOM_MQTT_PASSWORD. Fails on a password file or TLS file
// that cannot be read, a refused login or a certificate that does not verify; a broker
// that cannot be reached is said on standard error, and the readings wait for it. With
// `announce`, says on standard error where the readings go.
Outcome<std::unique_ptr<LogSink>> OpenMqttSink(const MqttOptions& options, ReadingSource source,
                                               bool announce);

}  // namespace pesecom::acqhost
