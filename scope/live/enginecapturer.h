// The live capture of the program: the capture engine (capture::Run) on a thread of its own,
// reading the port through the backend the user chose (portchoice::Configured), not through the
// port control component, so it samples as fast as the backend allows.
#pragma once

#include <atomic>
#include <thread>

#include "capturer.h"

namespace scope {

class EngineCapturer final : public Capturer {
public:
    EngineCapturer() = default;
    ~EngineCapturer() override;
    EngineCapturer(const EngineCapturer&) = delete;
    EngineCapturer& operator=(const EngineCapturer&) = delete;

    std::string CheckTrigger(const std::string& trigger) override;
    void Start(const CaptureChoice& choice, LiveTrace& into) override;
    void Stop() override;
    bool Running() const override;

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

}  // namespace scope
