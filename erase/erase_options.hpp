#pragma once
// The parts of a computer's memory a run is to clear, in the order of the
// window's option items.

struct EraseOptions {
    bool clearHistory = false;
    bool clearPersonal = false;
    bool clearProfile = false;
    bool factoryNew = false;

    bool operator==(const EraseOptions&) const = default;
};
