#pragma once
// Turns byte counts of a transfer into gauge percentages and reports each new
// percentage once.

#include <boost/noncopyable.hpp>
#include <cstdint>

#include "device/callback.hpp"

class TSmartProgress : private boost::noncopyable {
public:
    explicit TSmartProgress(std::int32_t total);

    // Clamps done into 0..total, then recalculates.
    void Update();
    // Computes the percentage; reports it only when it changed.
    std::int32_t Recalculate();

    std::int32_t total = 0;
    std::int32_t done = 0;
    std::int32_t percent = 0;
    Callback::Callback_1<int> ProgressCallback;

private:
    void NoOp(int) {}
};
