// What the window asks of a live capture. The program hands it the port engine's (scope/live);
// the window's tests hand it their own, so the window is tested without a port.
#pragma once

#include <cstdint>
#include <string>

#include "livetrace.h"

namespace scope {

// What the user chose for a recording in the tool bar.
struct CaptureChoice {
    uint16_t base = 888;
    // Empty: no trigger; else a trigger text CheckTrigger accepts.
    std::string trigger;
    // With a trigger: this long before it is kept too, as the command-line capture's --pre.
    double preSeconds = 0;
    // The data lines are made inputs for the recording and put back after it, so they read what
    // a device drives.
    bool dataIn = false;
};

class Capturer {
public:
    virtual ~Capturer();

    // Empty when the trigger text is usable (an empty text is: no trigger), otherwise a one-line
    // reason for the user.
    virtual std::string CheckTrigger(const std::string& trigger) = 0;

    // Starts recording the chosen port into `into` on a thread of its own and returns at once.
    // The recording begins with into.Begin (at the trigger, or the start of the time kept before
    // it, when there is one) and ends with into.End, carrying the reason when the port failed. Not
    // called while Running().
    virtual void Start(const CaptureChoice& choice, LiveTrace& into) = 0;

    // Ends a recording and waits until its thread has finished; nothing when none runs.
    virtual void Stop() = 0;

    virtual bool Running() const = 0;
};

}  // namespace scope
