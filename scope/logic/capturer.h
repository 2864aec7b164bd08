// What the window asks of a live capture. The program hands it the port engine's (scope/live);
// the window's tests hand it their own, so the window is tested without a port.
#pragma once

#include <cstdint>
#include <string>

#include "livetrace.h"

namespace scope {

class Capturer {
public:
    virtual ~Capturer();

    // Empty when the trigger text is usable (an empty text is: no trigger), otherwise a one-line
    // reason for the user.
    virtual std::string CheckTrigger(const std::string& trigger) = 0;

    // Starts recording the port at `base` into `into` on a thread of its own and returns at once.
    // With dataIn the port's data lines are made inputs for the recording and put back after it,
    // so they read what a device drives. The recording begins with into.Begin (at the trigger,
    // when there is one) and ends with into.End, carrying the reason when the port failed. Not
    // called while Running().
    virtual void Start(uint16_t base, const std::string& trigger, bool dataIn, LiveTrace& into) = 0;

    // Ends a recording and waits until its thread has finished; nothing when none runs.
    virtual void Stop() = 0;

    virtual bool Running() const = 0;
};

}  // namespace scope
