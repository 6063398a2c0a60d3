#pragma once
// The four erase options as the window keeps them: one check state per item
// (0 unchecked, 1 checked, 2 grayed; only 1 counts as chosen), tied together
// by the rules that keep "Factory New" checked only while the other three
// are. Changes come from the view's thread; a run reads a snapshot of the
// states from its own thread at each step.

#include <array>
#include <atomic>
#include <functional>

#include "erase/erase_options.hpp"

namespace window {

namespace check_state {
inline constexpr int Unchecked = 0, Checked = 1, Grayed = 2;
}

enum OptionItem { kClearHistory = 0, kClearPersonal = 1, kClearProfile = 2, kFactoryNew = 3, kOptionItems = 4 };

class OptionStates {
public:
    // The design states: the three clearing options checked, "Factory New" not.
    OptionStates();

    int State(int item) const;
    // A change of one item's state, as a click or a restored setting makes
    // it; the rules may change other items, each of which is reported to
    // the view. Setting an item to the state it has changes nothing.
    void Change(int item, int newState);
    // The view's box for `item` must now show `state`.
    void SetViewUpdate(std::function<void(int item, int state)> update) { viewUpdate_ = std::move(update); }

    // What a run reads when it reaches a step; safe from any thread.
    EraseOptions Snapshot() const;

private:
    // Sets one item as a rule does; a nested change of this kind runs no rules.
    void Set(int item, int state);

    std::array<std::atomic<int>, kOptionItems> states_{};
    std::array<int, 3> saved_{}; // items 0-2 as they were when "Factory New" got checked
    bool rulesActive_ = false;
    std::function<void(int, int)> viewUpdate_;
};

// The same rule for a front end that picks options once, as flags: choosing
// "Factory New" brings the three clearing options with it.
EraseOptions WithFactoryRule(EraseOptions chosen);

} // namespace window
