// The panel as an ASCOM CoverCalibrator: a calibrator without a cover. The statuses are the
// protocol's own numbers; the light's state is the server's device's, told in them.
#pragma once

#include "server/device.h"

namespace alpaca {

// ASCOM's CalibratorStatus.
enum class CalibratorStatus {
    NotPresent = 0,
    Off = 1,
    NotReady = 2,
    Ready = 3,
    Unknown = 4,
    Error = 5
};

// ASCOM's CoverStatus: the panel has no cover.
enum class CoverStatus { NotPresent = 0 };

constexpr CalibratorStatus StatusOf(server::LightState state) {
    switch (state) {
    case server::LightState::NotPresent:
        return CalibratorStatus::NotPresent;
    case server::LightState::Off:
        return CalibratorStatus::Off;
    case server::LightState::NotReady:
        return CalibratorStatus::NotReady;
    case server::LightState::Ready:
        return CalibratorStatus::Ready;
    case server::LightState::Error:
        return CalibratorStatus::Error;
    case server::LightState::Unknown:
        break;
    }
    return CalibratorStatus::Unknown;
}

} // namespace alpaca
